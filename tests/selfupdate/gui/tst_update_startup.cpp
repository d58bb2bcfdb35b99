// The start-up update path end to end against local fakes of the configuration service, the
// share site and the package server. Exit statuses are read from child processes: this test
// binary run again in a child mode that drives the dialog, and build/tonquill itself.
#include "platform/log.h"
#include "platform/signing.h"
#include "platform/working_directory.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/update_fakes.h"
#include "support/zip_fixture.h"
#include "support/test_main.h"
#include "selfupdate/gui/update.h"
#include "support/dialog_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const char kChildAction[] = "TONQUILL_TEST_CHILD_ACTION";
const char kChildRunning[] = "TONQUILL_TEST_CHILD_RUNNING_VERSION";
const char kChildProgramFolder[] = "TONQUILL_TEST_CHILD_PROGRAM_FOLDER";

// ----- child side: start-up as the tool runs it, with a hand on the dialog -----

// Closes every message box as a user would, after writing what it showed to standard output
// as "box[title]text".
class BoxReporter : public QObject {
public:
    BoxReporter()
    {
        connect(&timer_, &QTimer::timeout, this, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            console_line(QStringLiteral("box[%1]%2").arg(box->windowTitle(), box->text()));
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(20);
    }

private:
    QTimer timer_;
};

int child_main(int argc, char **argv)
{
    configure_log();
    const QString log_file_failure = configure_log_file();
    QApplication app(argc, argv);
    // This binary lies in the build folder; the folder it is run in stands for the program's,
    // unless the test names another.
    set_program_folder(qEnvironmentVariable(kChildProgramFolder, QDir::currentPath()));
    DialogDriver driver(qgetenv(kChildAction));
    BoxReporter boxes;
    const QString running = qEnvironmentVariable(kChildRunning, QStringLiteral("1.0.1.2"));
    const int answer = start_up(running, log_file_failure);
    console_line(QStringLiteral("answer=%1").arg(answer));
    return 0;  // what start-up does after the check, without opening the window
}

// ----- parent side -----

// The "LEVEL: text" part of each log line.
QStringList log_lines(const QByteArray &err)
{
    QStringList out;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QLatin1String("]  "));
        if (at >= 0)
            out << line.mid(at + 3);
    }
    return out;
}

QStringList files_below(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A release archive of exactly `size` bytes: main.exe, a subfolder with a file, an empty folder.
QByteArray release_archive(int size)
{
    auto build = [](int filler) {
        return make_zip({ZipFixtureMember::folder("empty/"),
                         ZipFixtureMember::file("main.exe", "MZ new program " + QByteArray(filler, 'x')),
                         ZipFixtureMember::file("sub/readme.txt", "release notes\n")});
    };
    return build(size - build(0).size());
}

bool wait_for_file(const QString &path, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path) && t.elapsed() < ms)
        QThread::msleep(50);
    return QFileInfo::exists(path);
}

}  // namespace

class tst_update_startup : public QObject {
    Q_OBJECT

    UpdateFakes *fakes_ = nullptr;
    SigningKeyPair keys_;
    QString public_key_;
    QTemporaryDir tools_;  // holds a stand-in "wine" that records how it was started
    QTemporaryDir no_tools_;
    QByteArray release_;

    QString sign(const QByteArray &package, const QString &version)
    {
        return sign_package(keys_.secret_key, package, version);
    }

    QString wine_record(const QString &dir) const { return QDir(dir).filePath(".wine-started"); }

    ChildResult run(const QByteArray &action, const QString &dir, bool key = true, bool wine = true,
                    const QStringList &more_env = {})
    {
        QStringList env = fakes_->env(key ? public_key_ : QString()) + more_env;
        env << QStringLiteral("%1=%2").arg(kChildAction, QString::fromLatin1(action))
            << QStringLiteral("PATH=") + (wine ? tools_.path() + ":" + qgetenv("PATH") : no_tools_.path())
            << QStringLiteral("FAKE_WINE_RECORD=") + wine_record(dir);
        return run_child(QCoreApplication::applicationFilePath(), {}, env, dir, 90000);
    }

    QString share_requests_summary() const { return QString::number(fakes_->share.requests().size()); }

private slots:
    void initTestCase()
    {
        fakes_ = new UpdateFakes;
        keys_ = generate_signing_key_pair();
        public_key_ = QString::fromLatin1(keys_.public_key.toBase64());
        release_ = release_archive(2500);
        QCOMPARE(release_.size(), 2500);
        QVERIFY(
            write_stand_in_wine(tools_.path(), "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"$FAKE_WINE_RECORD\"\n"));
    }
    void cleanupTestCase() { delete fakes_; }
    void init()
    {
        fakes_->set_list_status(200);
        fakes_->set_list_endless(false);
        fakes_->set_share_status(200);
        fakes_->set_product_count(2);
        fakes_->share.clear_requests();
    }

    // ---- build/tonquill itself ----

    void tool_compares_versions_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("window");
        QTest::newRow("equal version opens the main window")
            << "1.0.1.2" << QStringList{"INFO: Version is equal, skip update!"} << true;
        QTest::newRow("the publisher's record opens the main window")
            << "1.0.1.1"
            << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:1", "INFO: 2:1", "INFO: Don't have to update!"} << true;
        QTest::newRow("newer version offers the dialog")
            << "1.0.2.0" << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:2", "INFO: Need to update! V1.0.2.0"}
            << false;
    }
    void tool_compares_versions()
    {
        QFETCH(QString, published);
        QFETCH(QStringList, lines);
        QFETCH(bool, window);
        fakes_->publish(published, sign(release_, published));
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : fakes_->env(public_key_))
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir.path());
        p.start(built_program("tonquill"), QStringList());
        QVERIFY(p.waitForStarted(10000));
        // The main window logs when it has been set up; the dialog blocks before that.
        const QByteArray window_line = "Process Init Done!";
        const QByteArray decisive = window ? window_line : QByteArray("Need to update!");
        QByteArray err;
        QElapsedTimer t;
        t.start();
        while (!err.contains(decisive) && t.elapsed() < 30000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        if (!window) {
            p.waitForFinished(2000);
            err += p.readAllStandardError();
        }
        const bool running = p.state() == QProcess::Running;
        p.kill();
        p.waitForFinished(5000);
        QVERIFY2(running, err.constData());
        QStringList got = log_lines(err).filter(QRegularExpression("^(INFO|WARNING|ERROR): "));
        // Only the check's lines, which come before anything of the window.
        const int window_at = got.indexOf(QRegularExpression(".*Process Init Done!$"));
        QCOMPARE(window_at >= 0, window);
        got = got.mid(0, window_at >= 0 ? window_at : got.size());
        got = got.filter(QRegularExpression("^INFO: (Version|Need|Don't|\\d*:)"));
        QCOMPARE(got, lines);
    }

    // ---- the dialog's outcomes at start-up ----

    void cancel_before_ok_opens_the_window()
    {
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"));
        QTemporaryDir dir;
        const ChildResult r = run("cancel", dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("answer=0\n"));
        QVERIFY(log_lines(r.err).contains("INFO: Cancel to update!"));
        QCOMPARE(fakes_->share.requests().size(), 0);
        QVERIFY(files_below(dir.path()).isEmpty());
    }

    void title_bar_close_ends_without_window()
    {
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"));
        QTemporaryDir dir;
        const ChildResult r = run("close", dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("answer=1\n"));
        const QStringList lines = log_lines(r.err);
        QCOMPARE(lines.last(), QString("INFO: Need to update! V1.0.2.0"));
        QCOMPARE(fakes_->share.requests().size(), 0);
    }

    void ok_installs_the_signed_package_data()
    {
        QTest::addColumn<bool>("temp_exists");
        QTest::newRow("temp folder made") << false;
        QTest::newRow("temp folder already there") << true;
    }
    void ok_installs_the_signed_package()
    {
        QFETCH(bool, temp_exists);
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"), "notes");
        fakes_->set_package(release_);
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp");
        if (temp_exists) {
            // What earlier updates left: the release they unpacked, with files this one
            // dropped, and archives. xcopy would copy all of it over the program.
            QDir().mkpath(temp + "/sub/old");
            QVERIFY(write_file(temp + "/main.exe", "MZ the release installed last time"));
            QVERIFY(write_file(temp + "/1.0.2.0.zip",
                               "an earlier, longer archive of the same version " + QByteArray(5000, 'z')));
            QVERIFY(write_file(temp + "/1.0.1.9.zip", "a partial archive left by a Cancel"));
            QVERIFY(write_file(temp + "/dropped.dll", "a file the new release no longer has"));
            QVERIFY(write_file(temp + "/sub/old/stale.txt", "stale"));
            QVERIFY(write_file(dir.filePath("update.bat"), "earlier script"));
            // Written by an update that ended long ago, not one still copying.
            QFile script(dir.filePath("update.bat"));
            QVERIFY(script.open(QIODevice::ReadWrite));
            QVERIFY(script.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        const ChildResult r = run("ok", dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("answer=1\n"));

        QStringList expected{"INFO: Start to update!",
                             "WARNING: The update key comes from the environment, not from the build.",
                             "INFO: The first sign get success!",
                             "INFO: The second sign get success!",
                             "INFO: The real url request success!",
                             "INFO: The package's content size is 2500"};
        if (!temp_exists)
            expected << "WARNING: Don't have path:" + temp << "INFO: Mkdir the folder success!";
        expected << "INFO: Download the package size: 1024 / 2500"
                 << "INFO: Download the package size: 2048 / 2500"
                 << "INFO: Download the package size: 2500 / 2500"
                 << "INFO: Download success, need to extractall at " + temp
                 << "INFO: Extractall success, delete the zip file!"
                 << "INFO: Write the update.bat!"
                 << "WARNING: Close the process, open the update.bat";
        QStringList lines = log_lines(r.err);
        lines = lines.mid(lines.indexOf("INFO: Start to update!"));
        QCOMPARE(lines, expected);

        QCOMPARE(files_below(temp), (QStringList{"main.exe", "sub/readme.txt"}));
        QCOMPARE(entries_below(temp), (QStringList{"empty", "main.exe", "sub", "sub/readme.txt"}));
        QVERIFY(QFileInfo(temp + "/empty").isDir());
        QVERIFY(read_file(temp + "/main.exe").startsWith("MZ new program "));
        const QString z = "Z:" + QString(dir.path()).replace('/', '\\');
        // Written in code page 437, which Wine's cmd reads under the tests' locale: the Chinese
        // echo texts become question marks, the paths stay exact.
        const QByteArray script = "echo ?????????...\r\n"
                                  "timeout /t 10 /nobreak\r\n"
                                  "del main.exe\r\n"
                                  "xcopy \"" +
                                  (z + "\\temp").toUtf8() + "\" \"" + z.toUtf8() +
                                  "\" /e/y\r\n"
                                  "echo ?????????...\r\n"
                                  "timeout /t 3 /nobreak\r\n"
                                  "start \"\" \"" +
                                  (z + "\\main.exe").toUtf8() +
                                  "\"\r\n"
                                  "exit";
        QCOMPARE(read_file(dir.filePath("update.bat")), script);
        QVERIFY(wait_for_file(wine_record(dir.path()), 10000));
        QCOMPARE(read_file(wine_record(dir.path())), dir.path().toUtf8() + "\ncmd\n/c\nstart\nupdate.bat\n");
    }

    void second_ok_press_starts_no_second_update()
    {
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"));
        fakes_->set_package(release_);
        const int before = fakes_->package_downloads();
        QTemporaryDir dir;
        const ChildResult r = run("ok-twice", dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(log_lines(r.err).count("INFO: Start to update!"), 1);
        QCOMPARE(fakes_->package_downloads() - before, 1);
        QCOMPARE(fakes_->share.requests().size(), 3);  // share page, frame page, link endpoint: once each
        QVERIFY(QFileInfo::exists(dir.filePath("update.bat")));
    }

    void cancel_during_download_leaves_no_partial_package()
    {
        const QByteArray big = release_archive(40000);
        fakes_->publish("1.0.2.0", sign(big, "1.0.2.0"));
        fakes_->set_package(big, UpdateFakes::Package::Slow);
        QTemporaryDir dir;
        const ChildResult r = run("ok-cancel-during-download", dir.path());
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out, QByteArray());
        const QStringList lines = log_lines(r.err);
        QCOMPARE(lines.last(), QString("INFO: Cancel to update!"));
        QVERIFY(!lines.contains("INFO: Download the package size: 40000 / 40000"));
        // A partial package left behind would be copied over the program by the next update.
        QCOMPARE(entries_below(dir.filePath("temp")), QStringList());
        QVERIFY(!QFileInfo::exists(dir.filePath("update.bat")));
    }

    void title_bar_close_during_download_still_installs()
    {
        const QByteArray big = release_archive(40000);
        fakes_->publish("1.0.2.0", sign(big, "1.0.2.0"));
        fakes_->set_package(big, UpdateFakes::Package::Slow);
        QTemporaryDir dir;
        const ChildResult r = run("ok-close-during-download", dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("answer=1\n"));
        QVERIFY(log_lines(r.err).contains("INFO: Download the package size: 40000 / 40000"));
        QVERIFY(QFileInfo::exists(dir.filePath("temp/main.exe")));
        QVERIFY(QFileInfo::exists(dir.filePath("update.bat")));
        QVERIFY(wait_for_file(wine_record(dir.path()), 10000));
    }

    // ---- refusals at OK that the user can act on: a box, status 1, every file as it was ----

    void place_refused_at_ok_with_a_box_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("shown");  // %1: the working directory, %2: the program's folder
        QTest::newRow("a user's temp")
            << "thesis" << "更新需要使用文件夹 %1/temp，但其中有不属于本程序的文件。请移走或删除该文件夹后重试。";
        QTest::newRow("another working directory")
            << "program-elsewhere"
            << "本程序位于文件夹 %2，但当前的工作目录是 %1。更新只能在程序自己的文件夹中进行：请在程序所在的文件夹中"
               "启动本程序（例如把快捷方式的“起始位置”设为该文件夹）后重试。";
    }
    void place_refused_at_ok_with_a_box()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, shown);
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"));
        fakes_->set_package(release_);
        const int downloads_before = fakes_->package_downloads();
        QTemporaryDir dir;
        QTemporaryDir program;
        QVERIFY(write_file(dir.filePath("main.exe"), "MZ the old program"));
        QVERIFY(QDir().mkpath(dir.filePath("temp/thesis")));
        if (prepare == "thesis")
            QVERIFY(write_file(dir.filePath("temp/thesis/chapter1.docx"), "PK chapter one"));
        QStringList env;
        if (prepare == "program-elsewhere")
            env << QStringLiteral("%1=%2").arg(kChildProgramFolder, program.path());
        const QStringList before = entries_below(dir.path());
        const ChildResult r = run("ok", dir.path(), true, true, env);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(QString::fromUtf8(r.out), "box[warning]" + shown.arg(dir.path(), program.path()) + "\n");
        QCOMPARE(log_lines(r.err).filter(QRegularExpression("^ERROR: ")),
                 QStringList{"ERROR: " + shown.arg(dir.path(), program.path())});
        QCOMPARE(fakes_->share.requests().size(), 0);
        QCOMPARE(fakes_->package_downloads(), downloads_before);
        QCOMPARE(entries_below(dir.path()), before);
        QCOMPARE(read_file(dir.filePath("main.exe")), QByteArray("MZ the old program"));
        if (prepare == "thesis")
            QCOMPARE(read_file(dir.filePath("temp/thesis/chapter1.docx")), QByteArray("PK chapter one"));
        QCOMPARE(entries_below(program.path()), QStringList());
    }

    // Two instances offered the same update: the second OK, while the first one downloads, is
    // refused with a box and touches nothing; the first completes and hands over.
    void second_instance_is_refused_while_the_first_updates()
    {
        // Some 20 seconds of download: the second instance, started once it runs, meets it
        // with a wide margin.
        const QByteArray big = release_archive(500000);
        fakes_->publish("1.0.2.0", sign(big, "1.0.2.0"));
        fakes_->set_package(big, UpdateFakes::Package::Slow);
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("main.exe"), "MZ the old program"));
        QProcess first;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        QStringList env = fakes_->env(public_key_);
        env << QStringLiteral("%1=ok").arg(kChildAction)
            << QStringLiteral("PATH=") + tools_.path() + ":" + qgetenv("PATH")
            << QStringLiteral("FAKE_WINE_RECORD=") + wine_record(dir.path());
        for (const QString &kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        first.setProcessEnvironment(e);
        first.setWorkingDirectory(dir.path());
        first.setStandardInputFile(QProcess::nullDevice());
        first.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(first.waitForStarted(10000));
        // The first one's download is under way once its package file is there.
        QVERIFY(wait_for_file(dir.filePath("temp/1.0.2.0.zip"), 60000));

        const ChildResult second = run("ok", dir.path());
        QVERIFY2(second.finished, second.err.constData());
        QCOMPARE(second.exit_code, 1);
        QCOMPARE(QString::fromUtf8(second.out),
                 "box[warning]另一个本程序正在更新文件夹 " + dir.path() + "。请等它更新完成后再试。\n");
        QVERIFY(!log_lines(second.err).contains("INFO: The first sign get success!"));

        QVERIFY(first.waitForFinished(120000));
        const QByteArray err = first.readAllStandardError();
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(first.readAllStandardOutput(), QByteArray("answer=1\n"));
        QVERIFY2(err.contains("WARNING: Close the process, open the update.bat"), err.constData());
        QVERIFY(read_file(dir.filePath("temp/main.exe")).startsWith("MZ new program "));
        QVERIFY(QFileInfo::exists(dir.filePath("update.bat")));
        QVERIFY(wait_for_file(wine_record(dir.path()), 10000));
        QCOMPARE(read_file(dir.filePath("main.exe")), QByteArray("MZ the old program"));  // the script's to replace
    }

    // ---- a failed step is shown: its own line, then the reason, as the log has them ----

    void start_up_failure_is_shown_with_its_reason_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("reason");  // the box's second line
        QTest::newRow("configuration service with a certificate nobody here trusts")
            << "untrusted" << "Please check the net, can not connect the api!"
            << "the configuration service could not be reached: SSL certificate problem: unable to get local issuer "
               "certificate";
        QTest::newRow("configuration service with an expired certificate")
            << "expired" << "Please check the net, can not connect the api!"
            << "the configuration service could not be reached: SSL certificate problem: certificate has expired";
        QTest::newRow("configuration service answers 404")
            << "list-404" << "Please check the net, can not connect the api!"
            << "the configuration service answered with status 404";
        QTest::newRow("share page answers 404")
            << "share-404" << "Please check the net, Can not connect to https://%1/s/release"
            << "https://%1/s/release answered with status 404";
        QTest::newRow("package answers 404") << "package-404" << "Please check the net, can not download the package!"
                                             << "the package server answered with status 404";
    }
    void start_up_failure_is_shown_with_its_reason()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, headline);
        QFETCH(QString, reason);
        headline = headline.arg(fakes_->share.host());
        reason = reason.arg(fakes_->share.host());
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"));
        fakes_->set_package(release_,
                            prepare == "package-404" ? UpdateFakes::Package::NotFound : UpdateFakes::Package::Whole);
        if (prepare == "list-404")
            fakes_->set_list_status(404);
        if (prepare == "share-404")
            fakes_->set_share_status(404);
        TestCa stranger;
        QStringList env;
        if (prepare == "untrusted")
            env << "TONQUILL_CA_BUNDLE=" + stranger.pem_path();
        // Signed by the trusted CA; only its dates are wrong.
        std::unique_ptr<TestHttpsServer> expired;
        if (prepare == "expired") {
            expired = std::make_unique<TestHttpsServer>(TestCa::trusted(), TestCa::Validity::Expired);
            env << "TONQUILL_CONFIG_API_HOST=" + expired->host();
        }
        QTemporaryDir dir;
        const ChildResult r = run("ok", dir.path(), true, true, env);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        const QStringList shown = QString::fromUtf8(r.out).split('\n');
        QCOMPARE(shown.size(), 3);  // two lines of text and the line end
        QCOMPARE(shown.at(0), "box[warning]" + headline);
        QCOMPARE(shown.at(1), reason);
        QCOMPARE(shown.at(2), QString());
        // The reason stands in the log right after the line, both at ERROR.
        const QStringList lines = log_lines(r.err);
        const int at = lines.lastIndexOf("ERROR: " + headline);
        QVERIFY2(at >= 0 && at + 1 < lines.size(), r.err.constData());
        QCOMPARE(lines.at(at + 1), "ERROR: " + shown.at(1));
    }

    // Only a network failure ends the start-up; a check that finds nothing it can read to
    // compare with lets the tool open as it is, with a WARNING and no box.
    void check_without_a_readable_record_opens_the_tool_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<int>("products");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no application id")
            << "TONQUILL_APP_ID=" << 2 << "WARNING: No credentials for the configuration service, skip update!";
        QTest::newRow("no application secret")
            << "TONQUILL_APP_SECRET=" << 2 << "WARNING: No credentials for the configuration service, skip update!";
        QTest::newRow("a product list of one product")
            << QString() << 1 << "WARNING: Can not read the release record, skip update!";
    }
    void check_without_a_readable_record_opens_the_tool()
    {
        QFETCH(QString, env);
        QFETCH(int, products);
        QFETCH(QString, warning);
        fakes_->publish("1.0.2.0", sign(release_, "1.0.2.0"));
        fakes_->set_product_count(products);
        QTemporaryDir dir;
        const ChildResult r = run("ok", dir.path(), true, true, env.isEmpty() ? QStringList() : QStringList{env});
        fakes_->set_product_count(2);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QByteArray("answer=0\n"));
        const QStringList lines = log_lines(r.err);
        QVERIFY2(lines.contains(warning), r.err.constData());
        QCOMPARE(lines.filter(QRegularExpression("^(ERROR|INFO: Need to update)")), QStringList());
        QCOMPARE(fakes_->share.requests().size(), 0);
        QCOMPARE(entries_below(dir.path()), QStringList());
    }

    // A GUI program has no console: a log file that can not be opened is said on screen, and
    // the tool still starts.
    void log_file_that_can_not_be_opened_is_shown()
    {
        fakes_->publish("1.0.1.2", sign(release_, "1.0.1.2"));
        QTemporaryDir dir;
        const QString log_file = dir.filePath("missing/tonquill.log");
        const ChildResult r = run("ok", dir.path(), true, true, {"TONQUILL_LOG_FILE=" + log_file});
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 0);
        const QString box = "Can not open the log file " + log_file + ": No such file or directory";
        QCOMPARE(QString::fromUtf8(r.out).split('\n'), (QStringList{"box[warning]" + box, "answer=0", ""}));
        QVERIFY2(log_lines(r.err).contains("WARNING: " + box), r.err.constData());
        QCOMPARE(entries_below(dir.path()), QStringList());
    }

    // ---- every refusal: an ERROR line on screen, status 1, nothing unpacked, no script ----

    void refusals_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("signature");  // valid, none, other-version, tampered
        QTest::addColumn<QString>("package");    // release, symlink, notzip
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("wine");
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("reaches_download");
        using P = UpdateFakes::Package;
        QTest::newRow("package answered 404") << "1.0.2.0" << "valid" << "release" << int(P::NotFound) << true << true
                                              << "" << "Please check the net, can not download the package!" << true;
        QTest::newRow("short body is an error, not a silent stall")
            << "1.0.2.0" << "valid" << "release" << int(P::Short) << true << true << ""
            << "The package download ended with 2500 of 3000 bytes" << true;
        QTest::newRow("longer body is an error, not a silent stall")
            << "1.0.2.0" << "valid" << "release" << int(P::Long) << true << true << ""
            << "The package download ended with 2048 of 2000 bytes" << true;
        QTest::newRow("no content-length") << "1.0.2.0" << "valid" << "release" << int(P::NoLength) << true << true
                                           << "" << "no numeric content-length" << true;
        QTest::newRow("tampered package") << "1.0.2.0" << "tampered" << "release" << int(P::Whole) << true << true << ""
                                          << "The package's signature does not match" << true;
        QTest::newRow("package signed for another version")
            << "1.0.2.0" << "other-version" << "release" << int(P::Whole) << true << true << ""
            << "The package's signature does not match" << true;
        QTest::newRow("symbolic link member") << "1.0.2.0" << "valid" << "symlink" << int(P::Whole) << true << true
                                              << "" << "the member \"link\" is a symbolic link" << true;
        QTest::newRow("member named CON")
            << "1.0.2.0" << "valid" << "members:main.exe|CON" << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the member \"CON\" holds \"CON\", a Windows device name!" << true;
        QTest::newRow("member named aux.txt")
            << "1.0.2.0" << "valid" << "members:main.exe|aux.txt" << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the member \"aux.txt\" holds \"aux.txt\", a Windows device name!" << true;
        QTest::newRow("member COM1 inside a folder")
            << "1.0.2.0" << "valid" << "members:main.exe|lib/COM1.dll" << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the member \"lib/COM1.dll\" holds \"COM1.dll\", a Windows device name!"
            << true;
        QTest::newRow("case twins main.exe and MAIN.EXE")
            << "1.0.2.0" << "valid" << "members:main.exe|MAIN.EXE" << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the members \"main.exe\" and \"MAIN.EXE\" name the same file on Windows!"
            << true;
        QTest::newRow("trailing-dot twin main.exe.")
            << "1.0.2.0" << "valid" << "members:main.exe|main.exe." << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the members \"main.exe\" and \"main.exe.\" name the same file on Windows!"
            << true;
        QTest::newRow("member update.bat at the top")
            << "1.0.2.0" << "valid" << "members:main.exe|update.bat" << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the member \"update.bat\" would replace update.bat while it runs!" << true;
        QTest::newRow("member with a colon, an NTFS stream")
            << "1.0.2.0" << "valid" << "members:main.exe|ok.txt::$DATA" << int(P::Whole) << true << true << ""
            << "Can not unpack the package: the member \"ok.txt::$DATA\" holds a colon, which names an NTFS data "
               "stream on Windows!"
            << true;
        QTest::newRow("not a ZIP archive") << "1.0.2.0" << "valid" << "notzip" << int(P::Whole) << true << true << ""
                                           << "is not a valid ZIP archive" << true;
        QTest::newRow("a file stands at the temp folder path: refused at OK")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << "file-at-temp"
            << "temp，但该位置已有一个同名的文件。请移走或删除该文件后重试。" << false;
        QTest::newRow("no public key in the build")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << false << true << ""
            << "Refuse to update: this build holds no public key for update packages!" << false;
        QTest::newRow("no signature in the record")
            << "1.0.2.0" << "none" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the release record has no signature!" << false;
        QTest::newRow("no Windows command interpreter")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << false << ""
            << "Refuse to update: no Windows command interpreter is available (Wine is not installed)!" << false;
        QTest::newRow("version text with a path separator")
            << "9/../../evil" << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text \"9/../../evil\" can not name the package file!" << false;
        QTest::newRow("working directory whose name would end the quoted path")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << "quote-in-path"
            << "holds a double quote or a control character" << false;
        QTest::newRow("working directory the interpreter's code page can not hold")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << "chinese-in-path"
            << "can not be written in the code page the command interpreter reads" << false;
        QTest::newRow("working directory named CON")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:CON-in-path") << "holds the folder \"CON\", a Windows device name" << false;
        QTest::newRow("working directory named aux.txt")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:aux.txt-in-path") << "holds the folder \"aux.txt\", a Windows device name"
            << false;
        QTest::newRow("working directory named COM1 with a trailing space")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:COM1 -in-path") << "holds the folder \"COM1 \", a Windows device name"
            << false;
        QTest::newRow("working directory ending in a dot")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:app.-in-path")
            << "holds the folder \"app.\", which ends in a dot or a space that Windows drops" << false;
        QTest::newRow("working directory holding DEL")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:a\x7f"
                                 "b-in-path")
            << "holds the control character U+007F" << false;
        QTest::newRow("working directory holding Greek mu, which code page 437 lacks")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:a\u03bcb-in-path")
            << "can not be written in the code page the command interpreter reads" << false;
        QTest::newRow("working directory holding a pipe")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
            << QString::fromUtf8("folder:a|b-in-path") << "holds \"|\", which cmd can not use in a folder name"
            << false;
        QTest::newRow("working directory of 243 characters")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << QString::fromUtf8("long-in-path")
            << "characters long; update.bat copies from its temp folder, whose path may have at most 247" << false;
        QTest::newRow("working directory with a backslash, which Wine reads as a separator")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << "backslash-in-path"
            << "holds a backslash, which Wine's cmd reads as a folder separator" << false;
        QTest::newRow("version text with a line feed")
            << "1.0.2.0\n"
            << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text holds the control character U+000A!" << false;
        QTest::newRow("version text with a delete character")
            << "1.0.2.0\x7f" << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text holds the control character U+007F!" << false;
        QTest::newRow("version text with a next-line character U+0085")
            << QString::fromUtf8("1.0.2.0\u00851") << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text holds the control character U+0085!" << false;
        QTest::newRow("version text with a line separator U+2028")
            << QString::fromUtf8("1.0.2.0\u20281") << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text holds the control character U+2028!" << false;
        QTest::newRow("version text with a right-to-left override U+202E")
            << QString::fromUtf8("1.0.2.0\u202E1") << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text holds the control character U+202E!" << false;
        QTest::newRow("version text longer than 64 characters")
            << "1.0.2." + QString(60, '0') << "valid" << "release" << int(P::Whole) << true << true << ""
            << "Refuse to update: the version text is longer than 64 characters!" << false;
        QTest::newRow("share site answers 404") << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true
                                                << "share-404" << "Please check the net, Can not connect to " << false;
        QTest::newRow("configuration service answers 404")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << "list-404"
            << "Please check the net, can not connect the api!" << false;
        QTest::newRow("configuration service sends an endless reply")
            << "1.0.2.0" << "valid" << "release" << int(P::Whole) << true << true << "list-endless"
            << "Please check the net, can not connect the api!" << false;
    }
    void refusals()
    {
        QFETCH(QString, published);
        QFETCH(QString, signature);
        QFETCH(QString, package);
        QFETCH(int, mode);
        QFETCH(bool, key);
        QFETCH(bool, wine);
        QFETCH(QString, prepare);
        QFETCH(QString, error);
        QFETCH(bool, reaches_download);

        QByteArray body = release_;
        if (package == "symlink")
            body =
                make_zip({ZipFixtureMember::file("main.exe", "MZ"), ZipFixtureMember::symlink("link", "/etc/passwd")});
        else if (package == "notzip")
            body = "this is no archive, though it is signed";
        else if (package.startsWith("members:")) {
            QList<ZipFixtureMember> members;
            for (const QString &name : package.mid(8).split('|'))
                members << ZipFixtureMember::file(name.toUtf8(), "MZ new " + name.toUtf8());
            body = make_zip(members);
        }
        QString sig;
        if (signature == "valid" || signature == "tampered")
            sig = sign(body, published);
        else if (signature == "other-version")
            sig = sign(body, "1.0.1.9");
        if (signature == "tampered")
            body[100] = char(body[100] ^ 0x20);
        fakes_->publish(published, sig);
        fakes_->set_package(body, UpdateFakes::Package(mode));
        if (prepare == "share-404")
            fakes_->set_share_status(404);
        if (prepare == "list-404")
            fakes_->set_list_status(404);
        if (prepare == "list-endless")
            fakes_->set_list_endless(true);
        const int downloads_before = fakes_->package_downloads();

        QTemporaryDir base;
        QDir dir(base.path());
        if (prepare == "quote-in-path") {
            QVERIFY(dir.mkdir("app\" & echo injected> injected.txt & \"x"));
            QVERIFY(dir.cd("app\" & echo injected> injected.txt & \"x"));
        }
        if (prepare == "chinese-in-path") {
            QVERIFY(dir.mkdir(QString::fromUtf8("音乐")));
            QVERIFY(dir.cd(QString::fromUtf8("音乐")));
        }
        if (prepare.startsWith("folder:")) {
            const QString name = prepare.mid(7).chopped(8);
            QVERIFY(dir.mkdir(name));
            QVERIFY(dir.cd(name));
        }
        if (prepare == "long-in-path") {
            // 243 characters as Wine's cmd reads it: "Z:" and the path.
            const QString name = QString(243 - 3 - int(dir.path().size()), 'a');
            QVERIFY(dir.mkdir(name));
            QVERIFY(dir.cd(name));
            QCOMPARE(dir.path().size() + 2, 243);
        }
        if (prepare == "backslash-in-path") {
            QVERIFY(dir.mkdir("app\\temp"));
            QVERIFY(dir.cd("app\\temp"));
        }
        if (prepare == "file-at-temp")
            QVERIFY(write_file(dir.filePath("temp"), "a file, not a folder"));
        // The program and the user's files, to be found as they were.
        QVERIFY(write_file(dir.filePath("main.exe"), "MZ the old program"));
        QVERIFY(write_file(dir.filePath("notes.txt"), "the user's own"));
        const ChildResult r = run("ok", dir.path(), key, wine);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        // The refusal is on screen, as the ERROR lines that ended the update say it.
        QVERIFY2(r.out.startsWith("box[warning]") && r.out.endsWith('\n'), r.out.constData());
        const QStringList shown = QString::fromUtf8(r.out.mid(12).chopped(1)).split('\n');
        QVERIFY2(shown.join('\n').contains(error), r.out.constData());
        if (prepare.endsWith("-in-path"))
            QVERIFY2(shown.join('\n').contains(dir.path()), r.out.constData());  // names the path
        QStringList errors = log_lines(r.err).filter(QRegularExpression("^ERROR: "));
        QVERIFY2(errors.size() >= shown.size(), r.err.constData());
        errors = errors.mid(errors.size() - shown.size()).replaceInStrings(QRegularExpression("^ERROR: "), "");
        QCOMPARE(shown, errors);

        QCOMPARE(fakes_->package_downloads() - downloads_before, reaches_download ? 1 : 0);
        if (!reaches_download && (prepare.isEmpty() || prepare.endsWith("-in-path")))
            QCOMPARE(fakes_->share.requests().size(), 0);  // found before the resolver runs
        if (prepare != "file-at-temp") {
            QCOMPARE(files_below(dir.filePath("temp")), QStringList());
            if (!reaches_download || mode == int(UpdateFakes::Package::NotFound))
                QVERIFY(!QFileInfo::exists(dir.filePath("temp")));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath("update.bat")));
        QCOMPARE(read_file(dir.filePath("main.exe")), QByteArray("MZ the old program"));
        QCOMPARE(read_file(dir.filePath("notes.txt")), QByteArray("the user's own"));
        QThread::msleep(300);
        QVERIFY(!QFileInfo::exists(wine_record(dir.path())));
    }

    // The dialog follows the text order, which counts 1.0.1.9 as newer than 1.0.1.10; a signed
    // old release must still not replace the newer program.
    void older_published_version_is_refused_at_ok()
    {
        fakes_->publish("1.0.1.9", sign(release_, "1.0.1.9"));
        fakes_->set_package(release_);
        const int downloads_before = fakes_->package_downloads();
        QTemporaryDir dir;
        const ChildResult r = run("ok", dir.path(), true, true, {QStringLiteral("%1=1.0.1.10").arg(kChildRunning)});
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        const QStringList lines = log_lines(r.err);
        QVERIFY2(lines.contains("INFO: Need to update! V1.0.1.9"), r.err.constData());
        QCOMPARE(lines.filter(QRegularExpression("^ERROR: ")),
                 QStringList{
                     "ERROR: The published version 1.0.1.9 is older than the running version 1.0.1.10, refused!"});
        QCOMPARE(fakes_->package_downloads(), downloads_before);
        QCOMPARE(fakes_->share.requests().size(), 0);
        QCOMPARE(entries_below(dir.path()), QStringList());
    }

    // A tonquill.ini beside the program must not swap the key that decides what gets installed.
    void update_key_in_tonquill_ini_is_ignored_data()
    {
        QTest::addColumn<bool>("key_in_environment");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("downloads");
        QTest::newRow("no other key: refused before the download")
            << false << QStringList() << "Refuse to update: this build holds no public key for update packages!" << 0;
        QTest::newRow("the environment's key stays the one checked")
            << true << QStringList{"WARNING: The update key comes from the environment, not from the build."}
            << "The package's signature does not match, the package is refused and removed!" << 1;
    }
    void update_key_in_tonquill_ini_is_ignored()
    {
        QFETCH(bool, key_in_environment);
        QFETCH(QStringList, warnings);
        QFETCH(QString, error);
        QFETCH(int, downloads);
        const SigningKeyPair foreign = generate_signing_key_pair();
        fakes_->publish("1.0.2.0", sign_package(foreign.secret_key, release_, "1.0.2.0"));
        fakes_->set_package(release_);
        const int downloads_before = fakes_->package_downloads();
        QTemporaryDir dir;
        const QString ini = dir.filePath("tonquill.ini");
        QVERIFY(write_file(ini, "TONQUILL_UPDATE_PUBLIC_KEY=" + foreign.public_key.toBase64() + "\n"));
        const ChildResult r = run("ok", dir.path(), key_in_environment);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        const QStringList lines = log_lines(r.err);
        QCOMPARE(lines.filter(QRegularExpression("^WARNING: The update key")),
                 QStringList{QString("WARNING: The update key in tonquill.ini") +
                             " is ignored: it comes only from the build or the environment."} +
                     warnings);
        QCOMPARE(lines.filter(QRegularExpression("^ERROR: ")).last(), "ERROR: " + error);
        QCOMPARE(fakes_->package_downloads() - downloads_before, downloads);
        QCOMPARE(entries_below(dir.path()),
                 (downloads ? QStringList{"temp", "tonquill.ini"} : QStringList{"tonquill.ini"}));
        QVERIFY(!QFileInfo::exists(wine_record(dir.path())));
    }
};

int main(int argc, char **argv)
{
    return run_tests_or_child<tst_update_startup>(argc, argv, kChildAction, child_main);
}

#include "tst_update_startup.moc"
