#include "platform/whole_file.h"

#include <QSaveFile>

bool write_all(QFileDevice &file, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

Status write_whole_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a failed write is seen here with the system's reason: a buffered
    // one only fails in the flush inside commit(), which then still replaces the target
    // with the truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Status::fail(FailureKind::Local, file.errorString());
    if (!write_all(file, bytes.constData(), bytes.size())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Status::fail(FailureKind::Local, reason);
    }
    if (!file.commit())
        return Status::fail(FailureKind::Local, file.errorString());
    return Status::ok();
}
