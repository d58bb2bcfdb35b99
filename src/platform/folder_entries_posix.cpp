#include "platform/folder_entries.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString system_error(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The names inside the open folder `fd`, without "." and "..".
bool names_in(int fd, std::vector<std::string> &names)
{
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    DIR *dir = fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return true;
}

// Removes what lies inside the open folder `fd`, working by names relative to it so that
// no path is looked up again through a link. Sets `failed` to the first entry not removed.
void remove_inside(int fd, const QString &shown, QString &failed)
{
    std::vector<std::string> names;
    if (!names_in(fd, names)) {
        if (failed.isEmpty())
            failed = QStringLiteral("%1 (%2)").arg(shown, system_error(errno));
        return;
    }
    for (const std::string &name : names) {
        const QString entry = shown + QLatin1Char('/') + QFile::decodeName(name.c_str());
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_inside(sub, entry, failed);
                ::close(sub);
            }
            if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && failed.isEmpty())
                failed = QStringLiteral("%1 (%2)").arg(entry, system_error(errno));
        } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT && failed.isEmpty()) {
            failed = QStringLiteral("%1 (%2)").arg(entry, system_error(errno));
        }
    }
}

}  // namespace

bool is_link(const QString &path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status remove_folder_contents(const QString &folder)
{
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Status::fail(FailureKind::Local,
                            QStringLiteral("can not open the folder %1: %2").arg(folder, system_error(errno)));
    QString failed;
    remove_inside(fd, folder, failed);
    ::close(fd);
    if (!failed.isEmpty())
        return Status::fail(FailureKind::Local, QStringLiteral("can not remove %1").arg(failed));
    return Status::ok();
}

Status replace_by_rename(const QString &from, const QString &to)
{
    struct stat st;
    if (lstat(QFile::encodeName(to).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return Status::fail(FailureKind::Local, QStringLiteral("a folder stands at %1").arg(to));
    // rename() replaces the name `to` itself: a link standing there is replaced, not followed.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Status::fail(FailureKind::Local, system_error(errno));
    return Status::ok();
}
