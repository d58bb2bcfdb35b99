// The Windows release as its users get it: the ZIP that scripts/windows writes, unpacked into a
// folder named with Chinese, an accent and spaces, its main.exe run by Wine on an X server of
// this test, against HTTPS services of this test (host "localhost", the test CA as the CA file),
// driven by real input events. A name lookup fills the table, Download saves both songs byte for
// byte with CR LF lyrics, tonquill.log holds the lines, and closing the window ends main.exe with
// status 0, run after run (TONQUILL_WINDOWS_RUNS runs, 5 unless set). A failing start-up step
// shows the "warning" box. A screenshot of the window after the first lookup lands in the build
// folder as windows-lookup.png.
#include "support/files.h"
#include "support/https_server.h"
#include "support/song_service.h"
#include "windows/windows_program.h"

#include <QImage>
#include <QtTest>

namespace {

const QString kBinaryDir = QStringLiteral(TONQUILL_TEST_BINARY_DIR);

// Generous for a loaded machine: Wine starts a Qt program in 2 to 3 seconds on a quiet one.
constexpr int kWindowMs = 120000;
constexpr int kStepMs = 60000;

int runs()
{
    const int n = qEnvironmentVariableIntValue("TONQUILL_WINDOWS_RUNS");
    return n > 0 ? n : 5;
}

}  // namespace

class tst_windows_program : public QObject {
    Q_OBJECT

    WineDesk desk_;
    TestHttpsServer parse_;
    QByteArray audio1_ = seeded_bytes(150000, 1);
    QByteArray audio2_ = seeded_bytes(3000, 2);

    // Whether a program that failed a step hangs or has ended, and how.
    static QString state(WindowsProgram &tool)
    {
        if (tool.running())
            return QStringLiteral("main.exe is still running");
        return QStringLiteral("main.exe ended with status %1 (0x%2)")
            .arg(tool.exit_code())
            .arg(uint(tool.exit_code()), 0, 16);
    }

    QString localhost(const TestHttpsServer &server) const { return "localhost:" + QString::number(server.port()); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(release_zip()), qPrintable(release_zip() + " is missing: run scripts/windows"));
        const QString started = desk_.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));

        serve_two_songs(parse_, "https://" + localhost(parse_) + "/audio/", audio1_, audio2_);
    }

    void lookup_batch_and_close_data()
    {
        QTest::addColumn<int>("run");
        for (int i = 1; i <= runs(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("run %1 of %2").arg(i).arg(runs()))) << i;
    }
    void lookup_batch_and_close()
    {
        QFETCH(int, run);
        QString error;
        const QString folder = desk_.unpack(release_zip(), &error);
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        parse_.clear_requests();

        // Without credentials the update check is skipped and the window opens at once.
        WindowsProgram tool(desk_, folder,
                            desk_.environment({"TONQUILL_PARSE_SERVICE_HOST=" + localhost(parse_),
                                               "TONQUILL_CA_BUNDLE=" + windows_path(TestCa::trusted().pem_path())}));
        QVERIFY(tool.start());
        QByteArray window;
        QVERIFY2(wait_for(
                     [&] {
                         window = desk_.find_window("^Tonquill V1\\.0\\.1\\.2$");
                         return !tool.running() || !window.isEmpty();
                     },
                     kWindowMs) &&
                     tool.running(),
                 tool.output().constData());
        QVERIFY2(wait_for([&] { return tool.log().contains("Process Init Done!"); }, kStepMs), tool.log().constData());

        // The name field, then the info button; the client area starts below Wine's frame.
        QVERIFY(desk_.click(window, 420, 57));
        QVERIFY(desk_.xdotool({"type", "--delay", "20", "qingtian"}));
        QVERIFY(desk_.click(window, 420, 94));
        QVERIFY2(wait_for([&] { return tool.log().contains("INFO: 2\n"); }, kStepMs),
                 (tool.log() + tool.output()).constData());
        const QList<RecordedRequest> asked = parse_.requests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().body, QByteArray("input=qingtian&filter=name&type=qq&page=1"));

        if (run == 1) {
            QTest::qWait(1000);  // the table's repaint
            const QString shot = kBinaryDir + "/windows-lookup.png";
            QVERIFY(desk_.screenshot(window, shot));
            QVERIFY(!QImage(shot).isNull());
        }

        // Only the first song is checked after a lookup; the toggle checks the second too.
        QVERIFY(desk_.click(window, 440, 385));
        QVERIFY(desk_.click(window, 440, 415));
        const QString song1 = QDir(folder).filePath(QString::fromUtf8("晴天 - 周杰伦"));
        const QString song2 = QDir(folder).filePath("Say Hi - Band");
        QVERIFY2(wait_for([&] { return tool.log().contains("2 saved, 0 failed"); }, kStepMs),
                 qPrintable(state(tool) + "\n" + entries(folder).join(", ") + "\n" + tool.log() + tool.output()));
        QCOMPARE(read_file(song1 + ".m4a"), audio1_);
        QCOMPARE(read_file(song2 + ".m4a"), audio2_);
        QCOMPARE(read_file(song1 + ".lrc"), QByteArray("[00:00.00]晴天\r\n[00:01.00]故事的小黄花"));
        QCOMPARE(read_file(song2 + ".lrc"), QByteArray("[00:00.00]hi\r\n"));

        const QByteArray log = tool.log();
        for (const char *line : {"INFO: Process Init Done!\n", "INFO: 2\n", "INFO: 100\n", "INFO: 2 saved, 0 failed\n"})
            QVERIFY2(log.contains(line), qPrintable(QString::fromUtf8(line) + " is not in the log:\n" + log));

        QVERIFY(desk_.close_window(window));
        const bool ended = tool.wait_for_exit(kStepMs);
        if (!ended)
            tool.kill();
        QVERIFY2(ended, qPrintable("main.exe did not end after its window was closed:\n" + tool.log() + tool.output()));
        QVERIFY2(!tool.crashed() && tool.exit_code() == 0,
                 qPrintable(QStringLiteral("exit status %1\n").arg(tool.exit_code()) + tool.output()));
    }

    // The update check cannot reach the configuration service: the step's ERROR line and its
    // cause in a "warning" box, and status 1 once it is closed.
    void failing_start_up_step_shows_the_warning_box()
    {
        QString error;
        const QString folder = desk_.unpack(release_zip(), &error);
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        TestHttpsServer config;
        config.get("/api/admin/user/product/list", [](const httplib::Request &, httplib::Response &res) {
            res.status = 503;
            res.set_content("down", "text/plain");
        });
        WindowsProgram tool(desk_, folder,
                            desk_.environment({"TONQUILL_CONFIG_API_HOST=" + localhost(config),
                                               "TONQUILL_CA_BUNDLE=" + windows_path(TestCa::trusted().pem_path()),
                                               "TONQUILL_APP_ID=abcdefghijklmnop",
                                               "TONQUILL_APP_SECRET=0123456789abcdefABCDEF0123456789"}));
        QVERIFY(tool.start());
        QByteArray box;
        QVERIFY2(wait_for(
                     [&] {
                         box = desk_.find_window("^warning$");
                         return !tool.running() || !box.isEmpty();
                     },
                     kWindowMs) &&
                     tool.running(),
                 (tool.log() + tool.output()).constData());
        QVERIFY(desk_.find_window("^Tonquill V").isEmpty());
        QVERIFY2(tool.log().contains("ERROR: "), tool.log().constData());
        QVERIFY2(tool.log().contains("503"), tool.log().constData());
        QVERIFY(desk_.close_window(box));
        const bool ended = tool.wait_for_exit(kStepMs);
        if (!ended)
            tool.kill();
        QVERIFY2(ended, "main.exe did not end after the warning box was closed");
        QCOMPARE(tool.exit_code(), 1);
    }
};

QTEST_MAIN(tst_windows_program)
#include "tst_windows_program.moc"
