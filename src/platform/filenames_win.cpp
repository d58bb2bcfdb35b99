#include "platform/filenames.h"

#include "platform/windows_file_names_win.h"

bool file_name_accepted(const QString &name)
{
    return windows_file_name_accepted(name.toStdWString());
}
