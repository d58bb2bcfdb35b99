#include "platform/archive.h"

#include <QFile>

QByteArray zip_file_name(const QString &path)
{
    return QFile::encodeName(path);
}
