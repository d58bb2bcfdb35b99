#include "support/x_display.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtTest>

#include <cstdlib>

XvfbServer::~XvfbServer()
{
    stop();
}

QString XvfbServer::start(const QString &geometry, int ms)
{
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed (apt-get install xvfb xdotool imagemagick)").arg(tool);
    // -displayfd picks a free display and names it on standard output once it is ready.
    // Without -noreset the server resets each time its last client leaves (each xdotool call,
    // a program between cases) and refuses a client that connects meanwhile.
    process_.start("Xvfb", {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"});
    if (!process_.waitForStarted(10000))
        return "Xvfb did not start";
    QElapsedTimer t;
    t.start();
    while (!process_.canReadLine() && process_.state() == QProcess::Running) {
        if (t.elapsed() > ms)
            return "Xvfb named no display";
        QTest::qWait(50);
    }
    const QByteArray number = process_.readLine().trimmed();
    if (number.isEmpty())
        return "Xvfb failed: " + QString::fromLocal8Bit(process_.readAllStandardError());
    display_ = ":" + number;
    return {};
}

void XvfbServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
}

bool x_sync(xcb_connection_t *c)
{
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool answered = focus != nullptr;
    std::free(focus);
    return answered;
}

bool send_close(const QByteArray &display, xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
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
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // The reply to a request sent after it proves the server has passed it on before the
    // connection ends.
    const bool answered = x_sync(c);
    xcb_disconnect(c);
    return answered;
}

bool run_xdotool(const QByteArray &display, const QStringList &args, int ms, QByteArray *out, bool warn)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display));
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    const bool ok = p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    if (!ok && warn)
        qWarning() << "xdotool" << args << "failed:" << p.readAllStandardError();
    return ok;
}

QByteArray find_window(const QByteArray &display, const QString &pattern, int ms)
{
    QByteArray found;
    if (!run_xdotool(display, {"search", "--onlyvisible", "--name", pattern}, ms, &found, false))
        return {};
    return found.split('\n').first().trimmed();
}

bool save_screenshot(const QByteArray &display, const QByteArray &window, const QString &file, int ms)
{
    QFile::remove(file);
    QProcess import;
    import.start("import", {"-display", QString::fromLatin1(display), "-window", QString::fromLatin1(window), file});
    return import.waitForFinished(ms) && import.exitCode() == 0 && QFileInfo::exists(file);
}

QImage screenshot(const QByteArray &display, const QByteArray &window, int ms)
{
    QProcess import;
    import.start("import", {"-display", QString::fromLatin1(display), "-window", QString::fromLatin1(window), "png:-"});
    if (!import.waitForFinished(ms) || import.exitCode() != 0)
        return {};
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}
