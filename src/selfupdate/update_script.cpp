#include "selfupdate/update_script.h"

#include "selfupdate/copy_rules.h"

#include <QDir>

namespace {

QString join_backslash(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('\\')) ? folder + name : folder + QLatin1Char('\\') + name;
}

}  // namespace

QString quoted_script_path(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('%'), QLatin1String("%%"));
    // "C:\" would end in \" which xcopy reads as an escaped quote; "C:\." names the same folder.
    if (p.endsWith(QLatin1Char('\\')))
        p += QLatin1Char('.');
    return QLatin1Char('"') + p + QLatin1Char('"');
}

QString join_native(const QString &folder, const QString &name)
{
    const QString native = QDir::toNativeSeparators(folder);
    return native.endsWith(QDir::separator()) ? native + name : native + QDir::separator() + name;
}

Result<QByteArray> installer_script(const QString &working_dir, const CodePageEncoder &encode)
{
    const Status carried = check_script_folder(working_dir);
    if (!carried)
        return Result<QByteArray>::fail_from(carried);
    const QString temp = join_backslash(working_dir, QStringLiteral("temp"));
    const QString program = join_backslash(working_dir, QStringLiteral("main.exe"));
    struct Line {
        QString text;
        bool must_be_exact;  // a changed path would delete the program and copy nothing
    };
    const Line lines[] = {
        {QStringLiteral("echo 正在更新至最新版本..."), false},
        {QStringLiteral("timeout /t 10 /nobreak"), true},
        {QStringLiteral("del main.exe"), true},
        {QStringLiteral("xcopy ") + quoted_script_path(temp) + QLatin1Char(' ') + quoted_script_path(working_dir) +
             QStringLiteral(" /e/y"),
         true},
        {QStringLiteral("echo 更新完成，正在启动..."), false},
        {QStringLiteral("timeout /t 3 /nobreak"), true},
        {QStringLiteral("start \"\" ") + quoted_script_path(program), true},
        {QStringLiteral("exit"), true},
    };
    QByteArray script;
    for (const Line &line : lines) {
        const CodePageText encoded = encode(line.text);
        if (line.must_be_exact && !encoded.exact)
            return Result<QByteArray>::fail(
                FailureKind::Local,
                QStringLiteral("the path \"%1\" can not be written in the code page the command interpreter reads")
                    .arg(working_dir));
        if (!script.isEmpty())
            script += "\r\n";
        script += encoded.bytes;
    }
    return Result<QByteArray>::ok(script);
}
