#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// A song file in the making: the bytes go to a temporary file beside the target as they come,
// and it replaces the target only in commit(), once complete, so a failure never leaves a
// partial file or damages an earlier copy. Dropped without commit(), it leaves the target as
// it was. The bytes are gathered into large pieces before they are written, so that a song is
// a few large writes, not one per arriving chunk; the file itself is unbuffered, so that each
// write that fails (a full disk) is seen at once with the system's reason, and commit() writes
// the rest before the rename and renames nothing when that fails.
class PendingFile {
public:
    explicit PendingFile(const QString &path) : file_(path) {}

    bool open();
    bool append(const char *data, qint64 size);
    qint64 size() const { return size_; }
    bool commit();
    QString error() const { return file_.errorString(); }

private:
    bool write_pending();

    QSaveFile file_;
    QByteArray pending_;
    qint64 size_ = 0;
};
