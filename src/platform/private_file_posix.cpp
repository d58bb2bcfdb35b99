#include "platform/private_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Status write_private_file(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::fail(
            FailureKind::Local,
            QStringLiteral("can not create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(name.constData());
            return Status::fail(FailureKind::Local, QStringLiteral("can not write %1: %2").arg(path, reason));
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(name.constData());
        return Status::fail(FailureKind::Local, QStringLiteral("can not write %1").arg(path));
    }
    return Status::ok();
}
