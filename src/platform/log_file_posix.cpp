#include "platform/log_file.h"

// Standard error is visible here: a log file only when the setting asks for one.
QString default_log_file_name()
{
    return QString();
}
