#include "platform/filenames.h"

#include <climits>

#ifndef NAME_MAX
#define NAME_MAX 255
#endif

bool file_name_accepted(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    // The limit counts bytes of the encoded name, not characters.
    return name.toUtf8().size() <= NAME_MAX;
}
