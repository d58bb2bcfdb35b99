// The built program as a user meets it: build/tonquill started as its own process on an X
// server of this test (Xvfb), against a parse service of this test, driven by real input
// events (xdotool). A name lookup fills the table, Download saves both songs byte for byte,
// and closing the window ends the process with status 0, also while a lookup waits for the
// service. The tool runs with fonts at 150 % (QT_FONT_DPI=144) and high-DPI scaling on, so the
// whole window is 1.5 times its size; a screenshot of it after the lookup lands in the build
// folder as realwindow-lookup.png.
#include "support/files.h"
#include "support/https_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const QString kBinaryDir = QStringLiteral(TONQUILL_TEST_BINARY_DIR);

// What a 150 % Windows screen gives: fonts at 144 dpi, the form scaled by 1.5.
const char kFontDpi[] = "144";
const double kScale = 1.5;

// Audio of every byte value, so that any text-mode or encoding step would show.
QByteArray audio(int seed, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// Sends WM_DELETE_WINDOW as a window manager does when the user closes the window. The reply
// to a request sent after it proves the server has passed it on before the connection ends.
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
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool answered = focus != nullptr;
    std::free(focus);
    xcb_disconnect(c);
    return answered;
}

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

}  // namespace

class tst_realwindow : public QObject {
    Q_OBJECT

    QProcess xvfb_;
    QByteArray display_;
    TestHttpsServer parse_;
    QByteArray audio1_ = audio(1, 150000);
    QByteArray audio2_ = audio(2, 3000);

    // xdotool on this test's display; its output, or a failure with what it said.
    bool xdotool(const QStringList &args, QByteArray *out = nullptr, bool warn = true)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display_));
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        if (!ok && warn)
            qWarning() << "xdotool" << args << "failed:" << p.readAllStandardError();
        return ok;
    }

    // A click at a point of the window's client area, given in the form's own pixels, as the
    // pointer would make it on the scaled window.
    bool click(const QByteArray &window, int x, int y)
    {
        return xdotool({"mousemove", "--window", window, QString::number(qRound(x * kScale)),
                        QString::number(qRound(y * kScale))}) &&
               xdotool({"click", "1"});
    }

    // Starts build/tonquill on the test's display against `parse`, and waits for its window.
    bool start_tool(QProcess &tool, const TestHttpsServer &parse, const QString &workdir, QByteArray *window,
                    QByteArray *err)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display_));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_FONT_DPI", kFontDpi);
        env.remove("QT_SCALE_FACTOR");
        env.remove("QT_ENABLE_HIGHDPI_SCALING");
        env.insert("TONQUILL_PARSE_SERVICE_HOST", parse.host());
        env.insert("TONQUILL_CA_BUNDLE", TestCa::trusted().pem_path());
        // Without credentials the update check is skipped and the window opens at once.
        env.remove("TONQUILL_APP_ID");
        env.remove("TONQUILL_APP_SECRET");
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(workdir);
        tool.start(kBinaryDir + "/tonquill", QStringList());
        if (!tool.waitForStarted(10000))
            return false;
        QByteArray found;
        const bool shown = wait_for(
            [&] {
                return tool.state() != QProcess::Running ||
                       (xdotool({"search", "--onlyvisible", "--name", "^Tonquill V"}, &found, false) &&
                        !found.trimmed().isEmpty());
            },
            30000);
        *err += tool.readAllStandardError();
        if (!shown || tool.state() != QProcess::Running)
            return false;
        *window = found.split('\n').first().trimmed();
        return wait_for(
            [&] {
                *err += tool.readAllStandardError();
                return err->contains("Process Init Done!");
            },
            20000);
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(
                    QStringLiteral("%1 is not installed (apt-get install xvfb xdotool imagemagick)").arg(tool)));
        QVERIFY2(QFileInfo(kBinaryDir + "/tonquill").isExecutable(), "build/tonquill is not built");

        // -displayfd picks a free display and names it on standard output once it is ready.
        // Without -noreset the server resets each time its last client leaves (each xdotool
        // call, the tool between cases) and refuses a client that connects meanwhile.
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        QVERIFY(xvfb_.waitForStarted(10000));
        QVERIFY(wait_for([this] { return xvfb_.canReadLine() || xvfb_.state() != QProcess::Running; }, 30000));
        const QByteArray number = xvfb_.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), xvfb_.readAllStandardError().constData());
        display_ = ":" + number;

        parse_.post("/", [this](const httplib::Request &, httplib::Response &res) {
            const std::string base = parse_.url("/audio/").toStdString();
            const std::string reply = "{\"code\":200,\"data\":["
                                      "{\"title\":\"晴天\",\"author\":\"周杰伦\","
                                      "\"lrc\":\"[00:00.00]晴天\\n[00:01.00]故事的小黄花\",\"url\":\"" +
                                      base +
                                      "1.m4a\",\"pic\":\"https://pic.example/1.jpg\"},"
                                      "{\"title\":\"Say \\\"Hi\\\"\",\"author\":\"Band\","
                                      "\"lrc\":\"[00:00.00]hi\\n\",\"url\":\"" +
                                      base + "2.m4a\",\"pic\":\"https://pic.example/2.jpg\"}]}";
            res.set_content(reply, "application/json; charset=utf-8");
        });
        parse_.get("/audio/1.m4a", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(audio1_.toStdString(), "audio/mp4");
        });
        parse_.get("/audio/2.m4a", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(audio2_.toStdString(), "audio/mp4");
        });
    }

    void lookup_download_and_close()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcess tool;
        QByteArray err;
        auto log = [&] {
            err += tool.readAllStandardError();
            return err;
        };
        QByteArray window;
        QVERIFY2(start_tool(tool, parse_, work.path(), &window, &err), log().constData());

        // The name field, then the info button; the central widget starts below the menu bar.
        QVERIFY(click(window, 420, 57));
        QVERIFY(xdotool({"type", "--delay", "20", "qingtian"}));
        QVERIFY(click(window, 420, 94));
        QVERIFY2(wait_for([&] { return log().contains("INFO: 2\n"); }, 20000), log().constData());
        const QList<RecordedRequest> asked = parse_.requests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().body, QByteArray("input=qingtian&filter=name&type=qq&page=1"));

        QTest::qWait(500);  // the table's repaint
        // Taken in the test's own folder and checked there: another run of this test in the same
        // build folder may replace or remove the copy kept in the build folder meanwhile.
        QTemporaryDir shots;
        QVERIFY(shots.isValid());
        const QString shot = shots.filePath("realwindow-lookup.png");
        QProcess import;
        import.start("import",
                     {"-display", QString::fromLatin1(display_), "-window", QString::fromLatin1(window), shot});
        QVERIFY2(import.waitForFinished(30000) && import.exitCode() == 0, import.readAllStandardError().constData());
        QCOMPARE(QImage(shot).size(), QSize(735, 645));
        const QString kept = kBinaryDir + "/realwindow-lookup.png";
        QFile::remove(kept);
        QFile::copy(shot, kept);

        // Only the first song is checked after a lookup; the toggle checks the second too,
        // which has a box only when the table was filled.
        QVERIFY(click(window, 440, 385));
        QVERIFY(click(window, 440, 415));
        const QString song1 = work.filePath(QString::fromUtf8("晴天 - 周杰伦"));
        const QString song2 = work.filePath("Say Hi - Band");
        QVERIFY2(wait_for([&] { return QFileInfo::exists(song2 + ".lrc") && QFileInfo::exists(song1 + ".lrc"); },
                          30000),
                 qPrintable(entries(work.path()).join(", ") + "\n" + log()));
        QCOMPARE(read_file(song1 + ".m4a"), audio1_);
        QCOMPARE(read_file(song2 + ".m4a"), audio2_);
        QCOMPARE(read_file(song1 + ".lrc"), QByteArray("[00:00.00]晴天\r\n[00:01.00]故事的小黄花"));
        QCOMPARE(read_file(song2 + ".lrc"), QByteArray("[00:00.00]hi\r\n"));

        QVERIFY(send_close(display_, xcb_window_t(window.toULong())));
        QVERIFY2(tool.waitForFinished(20000), log().constData());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 0, log().constData());
    }

    // The service holds the lookup far longer than the test waits for the tool to end.
    void close_during_a_lookup_ends_at_once()
    {
        std::atomic<int> held{0};
        std::atomic<bool> answered{false};
        std::atomic<bool> release{false};
        TestHttpsServer slow;
        slow.post("/", [&](const httplib::Request &, httplib::Response &res) {
            ++held;
            for (int i = 0; i < 12000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            answered.store(true);
            res.set_content("{\"code\":200,\"data\":[]}", "application/json; charset=utf-8");
        });
        struct Release {
            std::atomic<bool> &flag;
            ~Release() { flag.store(true); }
        } released{release};

        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcess tool;
        QByteArray err;
        auto log = [&] {
            err += tool.readAllStandardError();
            return err;
        };
        QByteArray window;
        QVERIFY2(start_tool(tool, slow, work.path(), &window, &err), log().constData());
        QVERIFY(click(window, 420, 57));
        QVERIFY(xdotool({"type", "--delay", "20", "qingtian"}));
        QVERIFY(click(window, 420, 94));
        QVERIFY2(wait_for([&] { return held.load() == 1; }, 20000), log().constData());

        QVERIFY(send_close(display_, xcb_window_t(window.toULong())));
        QVERIFY2(tool.waitForFinished(20000), log().constData());
        QVERIFY(!answered.load());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 0, log().constData());
        QVERIFY2(!log().contains("ERROR"), log().constData());
    }

    // Qt itself drops a close request while a modal box blocks the window.
    void close_while_a_box_shows_ends_the_process()
    {
        TestHttpsServer refusing;
        refusing.post("/", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"code\":404,\"error\":\"not found\"}", "application/json; charset=utf-8");
        });
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcess tool;
        QByteArray err;
        auto log = [&] {
            err += tool.readAllStandardError();
            return err;
        };
        QByteArray window;
        QVERIFY2(start_tool(tool, refusing, work.path(), &window, &err), log().constData());
        QVERIFY(click(window, 420, 94));
        QByteArray box;
        QVERIFY2(wait_for(
                     [&] {
                         return xdotool({"search", "--onlyvisible", "--name", "^warning$"}, &box, false) &&
                                !box.trimmed().isEmpty();
                     },
                     20000),
                 log().constData());

        QVERIFY(send_close(display_, xcb_window_t(window.toULong())));
        QVERIFY2(tool.waitForFinished(20000), log().constData());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 0, log().constData());
    }

    void cleanupTestCase()
    {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
};

QTEST_MAIN(tst_realwindow)
#include "tst_realwindow.moc"
