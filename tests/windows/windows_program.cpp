#include "windows/windows_program.h"

#include "platform/archive.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/wine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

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
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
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

    // -displayfd picks a free display and names it on standard output once it is ready.
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    if (!xvfb_.waitForStarted(10000))
        return "Xvfb did not start";
    if (!wait_for([this] { return xvfb_.canReadLine() || xvfb_.state() != QProcess::Running; }, 60000))
        return "Xvfb named no display";
    const QByteArray number = xvfb_.readLine().trimmed();
    if (number.isEmpty())
        return "Xvfb failed: " + QString::fromLocal8Bit(xvfb_.readAllStandardError());
    display_ = ":" + number;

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
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display_));
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    if (!ok && warn)
        qWarning() << "xdotool" << args << "failed:" << p.readAllStandardError();
    return ok;
}

QByteArray WineDesk::find_window(const QString &pattern) const
{
    QByteArray found;
    if (!xdotool({"search", "--onlyvisible", "--name", pattern}, &found, false))
        return {};
    return found.split('\n').first().trimmed();
}

bool WineDesk::click(const QByteArray &window, int x, int y) const
{
    return xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)}) &&
           xdotool({"click", "1"});
}

bool WineDesk::close_window(const QByteArray &window) const
{
    xcb_connection_t *c = xcb_connect(display_.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.toULong());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // The reply to a request sent after it proves the server has passed it on.
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool answered = focus != nullptr;
    std::free(focus);
    xcb_disconnect(c);
    return answered;
}

bool WineDesk::screenshot(const QByteArray &window, const QString &file) const
{
    QFile::remove(file);
    QProcess import;
    import.start("import", {"-display", QString::fromLatin1(display_), "-window", QString::fromLatin1(window), file});
    return import.waitForFinished(60000) && import.exitCode() == 0 && QFileInfo::exists(file);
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
