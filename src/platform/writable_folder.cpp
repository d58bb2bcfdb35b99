#include "platform/writable_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

FolderState folder_state(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return FolderState::Missing;
    // Removed again when it goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tonquill-probe-XXXXXX")));
    return probe.open() ? FolderState::Writable : FolderState::NotWritable;
}
