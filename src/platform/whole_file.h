#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Writes the whole file or nothing: the bytes go to a temporary file that replaces the target
// only once complete, so a failure never leaves a partial file or damages an earlier copy.
// A failure's reason is the file's own error text.
Status write_whole_file(const QString &path, const QByteArray &bytes);

// The same, for a file that may stand as a link: the bytes go to a new file beside it, which then
// replaces the name `path` itself. A link standing there is replaced; what it names is untouched.
Status replace_whole_file(const QString &path, const QByteArray &bytes);

// Writes all of `data` to an unbuffered file, going on after a short write, so that a full
// disk answers false with the system's reason in the file's errorString().
bool write_all(QFileDevice &file, const char *data, qint64 size);
