// The built program as a user meets it: build/tonquill started as its own process on an X
// server of this test (Xvfb), against a parse service of this test, driven by real input
// events (xdotool). A name lookup fills the table, Download saves both songs byte for byte,
// and closing the window ends the process with status 0, also while a lookup waits for the
// service. The tool runs with fonts at 150 % (QT_FONT_DPI=144) and high-DPI scaling on, so the
// whole window is 1.5 times its size; a screenshot of it after the lookup lands in the build
// folder as realwindow-lookup.png.
#include "support/files.h"
#include "support/https_server.h"
#include "support/song_service.h"
#include "support/x_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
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

    XvfbServer xvfb_;
    QByteArray display_;
    TestHttpsServer parse_;
    QByteArray audio1_ = audio(1, 150000);
    QByteArray audio2_ = audio(2, 3000);

    // xdotool on this test's display; its output, or a failure with what it said.
    bool xdotool(const QStringList &args, QByteArray *out = nullptr, bool warn = true)
    {
        return run_xdotool(display_, args, 30000, out, warn);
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
        QVERIFY2(QFileInfo(kBinaryDir + "/tonquill").isExecutable(), "build/tonquill is not built");

        const QString started = xvfb_.start("1280x1024x24", 30000);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        display_ = xvfb_.display();

        serve_two_songs(parse_, parse_.url("/audio/"), audio1_, audio2_);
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
        QVERIFY(save_screenshot(display_, window, shot, 30000));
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

    void cleanupTestCase() { xvfb_.stop(); }
};

QTEST_MAIN(tst_realwindow)
#include "tst_realwindow.moc"
