#include "support/wine.h"

#include "support/capture.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QProcessEnvironment wine_environment(const QString &dir, QProcessEnvironment env)
{
    env.insert("WINEPREFIX", dir);
    env.insert("WINEDEBUG", "-all");
    // No Mono or Gecko installer may pop up and wait while the prefix is made.
    env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
    return env;
}

namespace {

QString wine_server()
{
    return QStandardPaths::findExecutable("wineserver");
}

// One attempt: Wine makes the prefix as its first command starts, and the server's wait
// outlasts every program it started for that.
QString try_make_prefix(const QString &wine, const QString &dir, const QProcessEnvironment &env)
{
    const ChildResult first = run_process(wine, {"cmd", "/c", "exit"}, env, dir, 300000);
    const ChildResult wait = run_process(wine_server(), {"-w"}, env, dir, 300000);
    if (!first.ok() || !wait.ok())
        return "the first command in the new prefix failed:\n" + QString::fromLocal8Bit(first.output() + wait.output());
    if (!QFileInfo::exists(dir + "/drive_c/windows/system32/kernel32.dll"))
        return "Wine left no kernel32.dll in the new prefix:\n" + QString::fromLocal8Bit(first.output());
    return {};
}

}  // namespace

QString make_wine_prefix(const QString &wine, const QProcessEnvironment &env)
{
    const QString dir = env.value("WINEPREFIX");
    if (wine_server().isEmpty())
        return "wineserver is not installed (apt-get install wine64)";
    const QString first = try_make_prefix(wine, dir, env);
    if (first.isEmpty())
        return {};
    // A CI run met "could not load kernel32.dll, status c0000135" at the first program of a new
    // prefix, which never happened here: a second prefix made from an empty folder is then
    // tried, and both outputs are shown if it fails too.
    qWarning("making the Wine prefix failed once, so it is made again: %s", qPrintable(first));
    stop_wine(env);
    if (!QDir(dir).removeRecursively() || !QDir().mkpath(dir))
        return first + "\nand the prefix could not be emptied";
    const QString second = try_make_prefix(wine, dir, env);
    return second.isEmpty() ? QString() : first + "\nand again:\n" + second;
}

void stop_wine(const QProcessEnvironment &env)
{
    if (!wine_server().isEmpty())
        run_process(wine_server(), {"-k"}, env, env.value("WINEPREFIX"), 30000);
}

bool wait_for_wine(const QProcessEnvironment &env, int deadline_ms)
{
    if (wine_server().isEmpty())
        return true;
    return run_process(wine_server(), {"-w"}, env, env.value("WINEPREFIX"), deadline_ms).ok();
}
