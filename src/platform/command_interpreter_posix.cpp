#include "platform/command_interpreter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString wine_program()
{
    return QStandardPaths::findExecutable(QStringLiteral("wine"));
}

Status no_wine()
{
    return Status::fail(FailureKind::Local,
                        QStringLiteral("no Windows command interpreter is available (Wine is not installed)"));
}

// Wine sets these values for the locale it runs in each time it starts.
Result<unsigned> wine_oem_code_page(const QString &wine)
{
    QProcess p;
    p.setProgram(wine);
    p.setArguments({QStringLiteral("reg"), QStringLiteral("query"),
                    QStringLiteral("HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage"), QStringLiteral("/v"),
                    QStringLiteral("OEMCP")});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // It may start Wine's server, which outlives this process.
    p.setProcessEnvironment(handover_environment());
    p.start();
    // The first start of Wine makes its prefix, which takes a while.
    const bool done = p.waitForStarted(10000) && p.waitForFinished(180000);
    if (!done) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("OEMCP\\s+REG_SZ\\s+(\\d{1,5})\\s")).match(out);
    if (!done || !m.hasMatch())
        return Result<unsigned>::fail(FailureKind::Local,
                                      QStringLiteral("Wine did not tell the code page its cmd reads batch files in"));
    return Result<unsigned>::ok(m.captured(1).toUInt());
}

}  // namespace

Status find_command_interpreter()
{
    if (wine_program().isEmpty())
        return no_wine();
    return Status::ok();
}

Result<CodePageEncoder> script_code_page()
{
    const QString wine = wine_program();
    if (wine.isEmpty())
        return Result<CodePageEncoder>::fail_from(no_wine());
    const Result<unsigned> page = wine_oem_code_page(wine);
    if (!page)
        return Result<CodePageEncoder>::fail_from(page);
    std::optional<CodePageEncoder> encoder = windows_code_page(*page);
    if (!encoder)
        return Result<CodePageEncoder>::fail(
            FailureKind::Local,
            QStringLiteral("Wine's cmd reads batch files in code page %1, which can not be written here").arg(*page));
    return Result<CodePageEncoder>::ok(std::move(*encoder));
}

// Wine takes a backslash in a Unix name for a folder separator, so the script would name
// another folder.
Status check_working_directory(const QString &native_path)
{
    if (native_path.contains(QLatin1Char('\\')))
        return Status::fail(FailureKind::Local,
                            QStringLiteral(
                                "the working directory \"%1\" holds a backslash, which Wine's cmd reads as a "
                                "folder separator")
                                .arg(native_path));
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
        return no_wine();
    QProcess p;
    p.setProgram(wine);
    p.setArguments(QStringList{QStringLiteral("cmd"), QStringLiteral("/c")} + command);
    p.setWorkingDirectory(working_dir);
    p.setProcessEnvironment(handover_environment());
    // The interpreter outlives this process; it must not hold on to its output streams.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached())
        return Status::fail(FailureKind::Local, QStringLiteral("can not start %1: %2").arg(wine, p.errorString()));
    return Status::ok();
}
