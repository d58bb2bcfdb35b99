#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A file's bytes, or "<no file>" when it cannot be read, so that a comparison shows why.
QByteArray read_file(const QString &path);

// Writes `bytes` as the whole file; false when that failed.
bool write_file(const QString &path, const QByteArray &bytes);

// The names in `dir` (hidden ones too), sorted.
QStringList entries(const QString &dir);

// Every file and folder below `root` as a relative path, sorted.
QStringList entries_below(const QString &root);
