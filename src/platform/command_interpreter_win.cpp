#include "platform/command_interpreter.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <windows.h>

namespace {

QString cmd_program()
{
    const QString comspec = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ComSpec"));
    return comspec.isEmpty() ? QStringLiteral("cmd.exe") : comspec;
}

}  // namespace

Status find_command_interpreter()
{
    return Status::ok();
}

Result<CodePageEncoder> script_code_page()
{
    const UINT page = GetOEMCP();
    std::optional<CodePageEncoder> encoder = windows_code_page(page);
    if (!encoder)
        return Result<CodePageEncoder>::fail(FailureKind::Local,
                                             QStringLiteral("the OEM code page %1 can not be written").arg(page));
    return Result<CodePageEncoder>::ok(std::move(*encoder));
}

// cmd can not make a UNC path its current directory: it falls back to the Windows folder, where
// "start update.bat" would find another script.
Status check_working_directory(const QString &native_path)
{
    const QString p = QDir::toNativeSeparators(native_path);
    if (p.startsWith(QLatin1String("\\\\")))
        return Status::fail(FailureKind::Local, QStringLiteral("the working directory \"%1\" is a UNC path, which cmd "
                                                               "can not use as its current directory")
                                                    .arg(p));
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
    p.setProcessEnvironment(handover_environment());
    if (!p.startDetached())
        return Status::fail(FailureKind::Local,
                            QStringLiteral("can not start %1: %2").arg(cmd_program(), p.errorString()));
    return Status::ok();
}
