// The built program's start as a user sees it, on an X server of this test (Xvfb): a splash
// saying that the update check runs is on screen and painted while the configuration service
// keeps the tool waiting, and it is gone once the main window, the update dialog or the box
// has taken its place.
#include "support/https_server.h"
#include "support/update_fakes.h"
#include "support/x_display.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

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
    x_sync(c);
    QTest::qWait(300);
    xcb_destroy_window(c, cover);
    x_sync(c);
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

    XvfbServer xvfb_;
    QByteArray display_;
    UpdateFakes *fakes_ = nullptr;

    // The first visible window whose title matches `name`, or empty.
    QByteArray find(const char *name) { return find_window(display_, QString::fromLatin1(name), 30000); }

    QImage screenshot(const QByteArray &window) { return ::screenshot(display_, window, 30000); }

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
        QVERIFY2(QFileInfo(kBinaryDir + "/tonquill").isExecutable(), "build/tonquill is not built");
        const QString started = xvfb_.start("1280x1024x24", 30000);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        display_ = xvfb_.display();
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
        xvfb_.stop();
    }
};

QTEST_MAIN(tst_startup_splash)
#include "tst_startup_splash.moc"
