#include "platform/archive.h"

// libzip opens UTF-8 names through the wide-character API on Windows.
QByteArray zip_file_name(const QString &path)
{
    return path.toUtf8();
}
