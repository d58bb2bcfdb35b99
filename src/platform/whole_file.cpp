#include "platform/whole_file.h"

#include <QSaveFile>

Status write_whole_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::fail(FailureKind::Local, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Status::fail(FailureKind::Local, reason);
    }
    if (!file.commit())
        return Status::fail(FailureKind::Local, file.errorString());
    return Status::ok();
}
