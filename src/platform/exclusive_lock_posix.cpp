#include "platform/exclusive_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct ExclusiveLock::Held {
    QByteArray path;
    int fd = -1;
};

ExclusiveLock::ExclusiveLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}

ExclusiveLock::~ExclusiveLock()
{
    // Removed while still held: a process that opened the old file finds it gone and retries.
    ::unlink(held_->path.constData());
    ::close(held_->fd);
}

Result<std::unique_ptr<ExclusiveLock>> ExclusiveLock::take(const QString &path)
{
    using Answer = Result<std::unique_ptr<ExclusiveLock>>;
    const QByteArray name = QFile::encodeName(path);
    // A holder removes the file as it gives the lock up; the file locked must still be the one
    // at the path, or it is tried again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Answer::fail(
                FailureKind::Local,
                QStringLiteral("can not open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Answer::fail(FailureKind::Refused, QStringLiteral("%1 is held by another process").arg(path));
            return Answer::fail(
                FailureKind::Local,
                QStringLiteral("can not lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            auto h = std::make_unique<Held>();
            h->path = name;
            h->fd = fd;
            return Answer::ok(std::unique_ptr<ExclusiveLock>(new ExclusiveLock(std::move(h))));
        }
        ::close(fd);
    }
    return Answer::fail(FailureKind::Refused, QStringLiteral("%1 is held by another process").arg(path));
}
