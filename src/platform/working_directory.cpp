#include "platform/working_directory.h"

#include <QDir>

QString working_directory(FolderEnd end)
{
    QString dir = QDir::toNativeSeparators(QDir::currentPath());
    if (end == FolderEnd::Separator && !dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir;
}
