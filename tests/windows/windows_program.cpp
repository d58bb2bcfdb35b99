#include "windows/windows_program.h"

#include "platform/archive.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/wine.h"
#include "support/x_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

QString release_zip()
{
    return QStringLiteral(TONQUILL_WINDOWS_ZIP);
}

QString update_zip()
{
    return QStringLiteral(TONQUILL_WINDOWS_UPDATE_ZIP);
}

bool wait_for(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString windows_path(const QString &unix_path)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(QDir::cleanPath(unix_path)).replace('/', '\\');
}

WineDesk::WineDesk() = default;

WineDesk::~WineDesk()
{
    stop_programs();
    xvfb_.stop();
}

QString WineDesk::start()
{
    for (const char *tool : {"wine", "wineserver", "Xvfb", "xdotool", "import", "localedef"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/setup test installs it)").arg(tool);
    if (!prefix_.isValid() || !locale_.isValid() || !folders_.isValid())
        return "no temporary folder";

    // Wine takes its code pages from the glibc locale; only zh_CN.UTF-8's OEM page (936) holds
    // Chinese folder names. Made here, so that the machine needs no locale of its own.
    const ChildResult locale = run_process("localedef", {"-i", "zh_CN", "-f", "UTF-8", locale_.filePath("zh_CN.UTF-8")},
                                           QProcessEnvironment::systemEnvironment(), locale_.path(), 120000);
    if (!QFileInfo(locale_.filePath("zh_CN.UTF-8/LC_CTYPE")).exists())
        return "localedef made no zh_CN.UTF-8:\n" + QString::fromLocal8Bit(locale.output());

    const QString started = xvfb_.start("1024x768x24", 60000);
    if (!started.isEmpty())
        return started;
    display_ = xvfb_.display();

    return make_wine_prefix(QStandardPaths::findExecutable("wine"), environment({}));
}

QString WineDesk::unpack(const QString &zip, QString *error)
{
    const QString folder = QDir(folders_.path()).filePath(QString::fromUtf8("音乐 café 程序 %1").arg(++folder_count_));
    if (!QDir().mkpath(folder)) {
        *error = "cannot make " + folder;
        return {};
    }
    const Result<int> files = extract_zip(zip, folder);
    if (!files) {
        *error = "cannot unpack " + zip + ": " + files.error;
        return {};
    }
    return folder;
}

QProcessEnvironment WineDesk::environment(const QStringList &settings) const
{
    QProcessEnvironment env = wine_environment(prefix_.path());
    for (const QString &key : env.keys())
        if (key.startsWith("TONQUILL_") || key.startsWith("LC_") || key.startsWith("QT_"))
            env.remove(key);
    env.insert("DISPLAY", QString::fromLatin1(display_));
    env.insert("LOCPATH", locale_.path());
    env.insert("LANG", "zh_CN.UTF-8");
    env.insert("LC_ALL", "zh_CN.UTF-8");
    for (const QString &kv : settings) {
        const int eq = kv.indexOf('=');
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    return env;
}

bool WineDesk::xdotool(const QStringList &args, QByteArray *out, bool warn) const
{
    return run_xdotool(display_, args, 60000, out, warn);
}

QByteArray WineDesk::find_window(const QString &pattern) const
{
    return ::find_window(display_, pattern, 60000);
}

bool WineDesk::click(const QByteArray &window, int x, int y) const
{
    return xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)}) &&
           xdotool({"click", "1"});
}

bool WineDesk::close_window(const QByteArray &window) const
{
    return send_close(display_, xcb_window_t(window.toULong()));
}

bool WineDesk::screenshot(const QByteArray &window, const QString &file) const
{
    return save_screenshot(display_, window, file, 60000);
}

void WineDesk::stop_programs() const
{
    if (prefix_.isValid())
        stop_wine(wine_environment(prefix_.path()));
}

WindowsProgram::WindowsProgram(const WineDesk &desk, const QString &folder, const QProcessEnvironment &env)
    : desk_(desk), folder_(folder)
{
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(folder);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

WindowsProgram::~WindowsProgram()
{
    if (running())
        kill();
    stop_watching_ = true;
    if (watcher_.joinable())
        watcher_.join();
}

bool WindowsProgram::start()
{
    process_.start(QStandardPaths::findExecutable("wine"), {"main.exe"});
    if (!process_.waitForStarted(30000))
        return false;
    // Wine's loader becomes the Windows process itself, so its end is main.exe's. Until QProcess
    // reaps it, an ended process is a zombie ("Z" in its stat line).
    const QString stat = QStringLiteral("/proc/%1/stat").arg(process_.processId());
    watcher_ = std::thread([this, stat] {
        while (!stop_watching_) {
            QFile f(stat);
            const QByteArray line = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            const int paren = line.lastIndexOf(')');
            if (line.isEmpty() || (paren > 0 && line.mid(paren + 2, 1) == "Z")) {
                ended_ms_ = QDateTime::currentMSecsSinceEpoch();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    return true;
}

QDateTime WindowsProgram::seen_ended() const
{
    const qint64 ms = ended_ms_.load();
    return ms ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}

bool WindowsProgram::wait_for_exit(int ms)
{
    return wait_for([this] { return !running(); }, ms);
}

QByteArray WindowsProgram::output()
{
    output_ += process_.readAll();
    return output_;
}

QByteArray WindowsProgram::log() const
{
    QFile f(QDir(folder_).filePath("tonquill.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowsProgram::kill()
{
    process_.kill();
    process_.waitForFinished(10000);
    desk_.stop_programs();
}
