#include "platform/command_interpreter.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

QString wine_program()
{
    return QStandardPaths::findExecutable(QStringLiteral("wine"));
}

} // namespace

Status find_command_interpreter()
{
    if (wine_program().isEmpty())
        return Status::fail(FailureKind::Local,
                            QStringLiteral("no Windows command interpreter is available (Wine is not installed)"));
    return Status::ok();
}

// Wine maps the root folder to drive Z:.
QString path_for_command_interpreter(const QString &native_path)
{
    QString p = native_path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + p;
}

Status start_with_command_interpreter(const QStringList &command, const QString &working_dir)
{
    const QString wine = wine_program();
    if (wine.isEmpty())
        return Status::fail(FailureKind::Local,
                            QStringLiteral("no Windows command interpreter is available (Wine is not installed)"));
    QProcess p;
    p.setProgram(wine);
    p.setArguments(QStringList{QStringLiteral("cmd"), QStringLiteral("/c")} + command);
    p.setWorkingDirectory(working_dir);
    // The interpreter outlives this process; it must not hold on to its output streams.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached())
        return Status::fail(FailureKind::Local, QStringLiteral("can not start %1: %2").arg(wine, p.errorString()));
    return Status::ok();
}
