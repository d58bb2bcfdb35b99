// The built program's start as a user sees it, on an X server of this test (Xvfb): a splash
// saying that the update check runs is on screen and painted while the configuration service
// keeps the tool waiting, and it is gone once the main window, the update dialog or the box
// has taken its place.
#include "support/https_server.h"
#include "support/update_fakes.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString kBinaryDir = QStringLiteral(TONQUILL_TEST_BINARY_DIR);
const char kSplash[] = "^Tonquill$";

template <class Done>
bool wait_for(Done done, int ms)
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

// A round trip: every request sent before it has been handled by the server.
void sync(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Sends WM_DELETE_WINDOW as a window manager does when the user closes a window.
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
    sync(c);
    xcb_disconnect(c);
    return true;
}

// Lays a black window of this test over the whole screen for a moment and takes it away: what
// lay below must be painted again by its own program.
bool cover_the_screen(const QByteArray &display)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    sync(c);
    QTest::qWait(300);
    xcb_destroy_window(c, cover);
    sync(c);
    xcb_disconnect(c);
    return true;
}

// Whether a screenshot shows the splash as painted: mostly its light background, with the dark
// strokes of its texts. An unpainted window shows what covered it last.
bool looks_painted(const QImage &shot)
{
    if (shot.isNull())
        return false;
    qint64 light = 0;
    qint64 dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int g = qGray(shot.pixel(x, y));
            light += g > 180;
            dark += g < 100;
        }
    const qint64 all = qint64(shot.width()) * shot.height();
    return light * 2 > all && dark > 50;
}

}  // namespace

class tst_startup_splash : public QObject {
    Q_OBJECT

    QProcess xvfb_;
    QByteArray display_;
    UpdateFakes *fakes_ = nullptr;

    // The first visible window whose title matches `name`, or empty.
    QByteArray find(const char *name)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display_));
        p.setProcessEnvironment(env);
        p.start("xdotool", {"search", "--onlyvisible", "--name", QString::fromLatin1(name)});
        if (!p.waitForFinished(30000))
            return {};
        return p.readAllStandardOutput().split('\n').first().trimmed();
    }

    QImage screenshot(const QByteArray &window)
    {
        QProcess import;
        import.start("import",
                     {"-display", QString::fromLatin1(display_), "-window", QString::fromLatin1(window), "png:-"});
        if (!import.waitForFinished(30000) || import.exitCode() != 0)
            return {};
        return QImage::fromData(import.readAllStandardOutput(), "PNG");
    }

    void start_tool(QProcess &tool, const QString &workdir, const QString &config_host = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : fakes_->env(QString()))
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        if (!config_host.isEmpty())
            env.insert("TONQUILL_CONFIG_API_HOST", config_host);
        env.insert("DISPLAY", QString::fromLatin1(display_));
        env.insert("QT_QPA_PLATFORM", "xcb");
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(workdir);
        tool.start(kBinaryDir + "/tonquill", QStringList());
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(
                    QStringLiteral("%1 is not installed (apt-get install xvfb xdotool imagemagick)").arg(tool)));
        QVERIFY2(QFileInfo(kBinaryDir + "/tonquill").isExecutable(), "build/tonquill is not built");
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        QVERIFY(xvfb_.waitForStarted(10000));
        QVERIFY(wait_for([this] { return xvfb_.canReadLine() || xvfb_.state() != QProcess::Running; }, 30000));
        const QByteArray number = xvfb_.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), xvfb_.readAllStandardError().constData());
        display_ = ":" + number;
        fakes_ = new UpdateFakes;
    }

    // A host that takes the connection and never answers keeps the check waiting for 15 s, the
    // connect limit; all that time the splash is on screen and its program paints it.
    void splash_shows_while_the_service_says_nothing()
    {
        SilentServer silent;
        QTemporaryDir work;
        QProcess tool;
        start_tool(tool, work.path(), silent.host());
        QByteArray err;
        auto log = [&] {
            err += tool.readAllStandardError();
            return err;
        };
        QVERIFY(tool.waitForStarted(10000));
        QByteArray splash;
        QVERIFY2(wait_for([&] { return !(splash = find(kSplash)).isEmpty(); }, 20000), log().constData());
        QVERIFY2(wait_for([&] { return silent.connections() > 0; }, 20000), log().constData());
        QVERIFY(cover_the_screen(display_));
        QVERIFY2(wait_for([&] { return looks_painted(screenshot(splash)); }, 5000), log().constData());
        // Still waiting for the service: nothing has failed yet.
        QVERIFY2(!log().contains("ERROR"), log().constData());
        QVERIFY(tool.state() == QProcess::Running);

        QByteArray box;
        QVERIFY2(wait_for([&] { return !(box = find("^warning$")).isEmpty(); }, 60000), log().constData());
        QCOMPARE(find(kSplash), QByteArray());
        QVERIFY(send_close(display_, xcb_window_t(box.toULong())));
        QVERIFY2(tool.waitForFinished(20000), log().constData());
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(log().contains("ERROR: Please check the net, can not connect the api!"), log().constData());
    }

    void splash_gives_way_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("next");  // the title of what takes its place
        QTest::newRow("equal version: the main window") << "1.0.1.2" << "^Tonquill V";
        QTest::newRow("newer version: the update dialog") << "1.0.2.0" << "^Update$";
    }
    void splash_gives_way()
    {
        QFETCH(QString, published);
        QFETCH(QString, next);
        fakes_->publish(published, QStringLiteral("c2lnbmF0dXJl"));
        QTemporaryDir work;
        QProcess tool;
        start_tool(tool, work.path());
        QByteArray err;
        auto log = [&] {
            err += tool.readAllStandardError();
            return err;
        };
        QVERIFY(tool.waitForStarted(10000));
        QByteArray window;
        QVERIFY2(wait_for([&] { return !(window = find(qPrintable(next))).isEmpty(); }, 30000), log().constData());
        QCOMPARE(find(kSplash), QByteArray());
        QVERIFY(send_close(display_, xcb_window_t(window.toULong())));
        QVERIFY2(tool.waitForFinished(20000), log().constData());
        QCOMPARE(tool.exitCode(), 0);
    }

    void cleanupTestCase()
    {
        delete fakes_;
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
};

QTEST_MAIN(tst_startup_splash)
#include "tst_startup_splash.moc"
