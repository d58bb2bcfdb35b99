#include "platform/working_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString &program_folder_set()
{
    static QString folder;
    return folder;
}

}  // namespace

QString working_directory(FolderEnd end)
{
    QString dir = QDir::toNativeSeparators(QDir::currentPath());
    if (end == FolderEnd::Separator && !dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir;
}

QString program_folder()
{
    const QString &set = program_folder_set();
    return QDir::toNativeSeparators(set.isEmpty() ? QCoreApplication::applicationDirPath() : set);
}

void set_program_folder(const QString &path)
{
    program_folder_set() = path;
}

bool same_folder(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (ca.isEmpty() || cb.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return ca.compare(cb, Qt::CaseInsensitive) == 0;
#else
    return ca == cb;
#endif
}
