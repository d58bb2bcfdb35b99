#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

// Writes a new file that only its owner can read or write. An existing file is never replaced.
Status write_private_file(const QString &path, const QByteArray &bytes);
