#include "platform/command_interpreter.h"

QProcessEnvironment handover_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script and the programs it starts need none of them; each would inherit them all.
    for (const char *name : {"TONQUILL_APP_ID", "TONQUILL_APP_SECRET", "TONQUILL_SIGNING_PASSPHRASE"})
        env.remove(QString::fromLatin1(name));
    return env;
}
