#include "platform/log_file.h"

// A GUI program has no console here, so standard error goes nowhere.
QString default_log_file_name()
{
    return QStringLiteral("tonquill.log");
}
