#include "platform/command_interpreter.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

QString cmd_program()
{
    const QString comspec = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ComSpec"));
    return comspec.isEmpty() ? QStringLiteral("cmd.exe") : comspec;
}

} // namespace

Status find_command_interpreter()
{
    return Status::ok();
}

QString path_for_command_interpreter(const QString &native_path)
{
    return QDir::toNativeSeparators(native_path);
}

Status start_with_command_interpreter(const QStringList &command, const QString &working_dir)
{
    QProcess p;
    p.setProgram(cmd_program());
    // The words go to cmd as they stand; Qt's own quoting would change them.
    p.setNativeArguments(QStringLiteral("/c ") + command.join(QLatin1Char(' ')));
    p.setWorkingDirectory(working_dir);
    if (!p.startDetached())
        return Status::fail(FailureKind::Local,
                            QStringLiteral("can not start %1: %2").arg(cmd_program(), p.errorString()));
    return Status::ok();
}
