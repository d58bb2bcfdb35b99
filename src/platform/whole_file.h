#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

// Writes the whole file or nothing: the bytes go to a temporary file that replaces the target
// only once complete, so a failure never leaves a partial file or damages an earlier copy.
// A failure's reason is the file's own error text.
Status write_whole_file(const QString &path, const QByteArray &bytes);
