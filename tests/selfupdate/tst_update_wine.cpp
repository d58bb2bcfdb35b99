// The installer script run for real: written as the dialog writes it, in the code page Wine
// says its cmd reads, handed to Wine's cmd as the dialog hands it over, replacing a program folder with a release whose
// main.exe is a tiny Windows program that leaves a marker when it runs.
#include "platform/codepage.h"
#include "platform/command_interpreter.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/wine.h"
#include "support/zip_fixture.h"
#include "selfupdate/copy_rules.h"
#include "selfupdate/update_script.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kMarkerSource[] = R"(#include <windows.h>
#include <stdio.h>
#include <wchar.h>
int main(void)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t *slash = wcsrchr(path, L'\\');
    if (slash)
        slash[1] = 0;
    wcscat(path, L"new-main-ran.txt");
    FILE *f = _wfopen(path, L"w");
    if (f) {
        fputs("ran\n", f);
        fclose(f);
    }
    return 0;
}
)";

}  // namespace

class tst_update_wine : public QObject {
    Q_OBJECT

    QTemporaryDir prefix_;
    QTemporaryDir build_;
    QByteArray new_program_;

    // Wine itself now and then fails to start one of a script's programs on a loaded machine:
    // start.exe said "ShellExecuteEx failed: Internal error" (its new cmd ended before it had
    // started), or a script deleted main.exe and its xcopy never ran; about once in 400 runs of
    // a script with 25 other programs running, never in a run alone. A case whose script left
    // no result is therefore run once more from the start, in a fresh folder; a script that is
    // wrong fails both times. `attempt` fills `lost` when the script's result never came.
    template <typename Attempt>
    void retry_once_if_wine_lost_a_start(Attempt attempt)
    {
        for (int run = 1;; ++run) {
            QString lost;
            attempt(&lost);
            if (QTest::currentTestFailed() || lost.isEmpty())
                return;
            if (run == 2)
                QFAIL(qPrintable(lost + ", twice"));
            qWarning("%s; the case runs once more", qPrintable(lost));
            cleanup();
            if (QTest::currentTestFailed())
                return;
        }
    }

    void replace_the_program(QString folder_name, bool as_drive_root, QString *lost)
    {
        QTemporaryDir base;
        // At the longest folder accepted, the release holds main.exe alone: deeper members
        // would pass the length xcopy copies, and the package check refuses them.
        const bool longest = folder_name == "<242>";
        if (longest)
            folder_name = QString(242 - 3 - int(base.path().size()), 'a');
        const QString app = QDir(base.path()).filePath(folder_name);
        if (longest) {
            QCOMPARE(path_for_command_interpreter(app).size(), 242);
            QVERIFY(check_package_members({{"main.exe", "main.exe", false}}, path_for_command_interpreter(app)));
        }
        QVERIFY(QDir().mkpath(app + "/temp"));
        if (!longest) {
            QVERIFY(QDir().mkpath(app + "/temp/sub/deeper"));
            QVERIFY(QDir().mkpath(app + "/temp/empty folder"));
            QVERIFY(write_file(app + "/temp/sub/deeper/data.txt", "copied"));
        }
        QVERIFY(write_file(app + "/main.exe", "the old program"));
        QVERIFY(write_file(app + "/settings.ini", "kept"));
        QVERIFY(write_file(app + "/temp/main.exe", new_program_));

        QString script_dir = path_for_command_interpreter(app);
        if (as_drive_root) {
            // Drive T: of this prefix is the program folder, so the script works at T:'s root.
            const QString link = prefix_.path() + "/dosdevices/t:";
            QFile::remove(link);
            QVERIFY(QFile::link(app, link));
            script_dir = "T:\\";
        }
        const Result<CodePageEncoder> encoder = script_code_page();
        QVERIFY2(encoder, qPrintable(encoder.error));
        const Result<QByteArray> script = installer_script(script_dir, *encoder);
        QVERIFY2(script, qPrintable(script.error));
        QVERIFY(write_file(app + "/update.bat", *script));

        const Status started = start_with_command_interpreter({"start", "update.bat"}, app);
        QVERIFY2(started, qPrintable(started.error));

        // Wine may lack timeout; with it the script waits 13 seconds before it finishes. The
        // limit is far beyond that, for a loaded machine; a run that passes it is run again.
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(app + "/new-main-ran.txt") && t.elapsed() < 120000)
            QThread::msleep(200);
        if (!QFileInfo::exists(app + "/new-main-ran.txt")) {
            // How far the script got tells a lost hand-over from a lost start of the program.
            const char *reached = read_file(app + "/main.exe") == new_program_ ? "it copied the release but"
                                  : QFileInfo::exists(app + "/main.exe")       ? "the old main.exe is still there and"
                                                                         : "it deleted main.exe but copied nothing and";
            *lost = QString("update.bat ran: %1 the new main.exe did not run within 120 s").arg(reached);
            if (as_drive_root)
                QFile::remove(prefix_.path() + "/dosdevices/t:");
            return;
        }
        QCOMPARE(read_file(app + "/main.exe"), new_program_);
        if (!longest) {
            QCOMPARE(read_file(app + "/sub/deeper/data.txt"), QByteArray("copied"));
            QVERIFY(QFileInfo(app + "/empty folder").isDir());
        }
        QCOMPARE(read_file(app + "/settings.ini"), QByteArray("kept"));
        if (as_drive_root)
            QFile::remove(prefix_.path() + "/dosdevices/t:");
    }

    void see_the_environment(QString *lost)
    {
        QTemporaryDir app;
        // Written aside and renamed, so the file is whole once it is there.
        QVERIFY(write_file(app.filePath("env.bat"), "set > env.tmp\r\nren env.tmp env.txt\r\nexit"));
        const QList<QPair<QByteArray, QByteArray>> secrets{{"TONQUILL_APP_ID", "app-id-4711"},
                                                           {"TONQUILL_APP_SECRET", "app-secret-4711"},
                                                           {"TONQUILL_SIGNING_PASSPHRASE", "passphrase-4711"}};
        for (const auto &s : secrets)
            qputenv(s.first.constData(), s.second);
        qputenv("TONQUILL_HANDOVER_KEPT", "kept-4711");
        const Status started = start_with_command_interpreter({"env.bat"}, app.path());
        for (const auto &s : secrets)
            qunsetenv(s.first.constData());
        qunsetenv("TONQUILL_HANDOVER_KEPT");
        QVERIFY2(started, qPrintable(started.error));
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(app.filePath("env.txt")) && t.elapsed() < 120000)
            QThread::msleep(200);
        if (!QFileInfo::exists(app.filePath("env.txt"))) {
            const bool ended = wait_for_wine(wine_environment(prefix_.path()), 1000);
            *lost =
                QString("env.bat wrote no env.txt within 120 s: %1, and Wine's programs %2")
                    .arg(QFileInfo::exists(app.filePath("env.tmp")) ? "it wrote env.tmp" : "it wrote not even env.tmp")
                    .arg(ended ? "had all ended" : "still ran");
            return;
        }
        const QByteArray seen = read_file(app.filePath("env.txt"));
        QVERIFY2(seen.contains("TONQUILL_HANDOVER_KEPT=kept-4711"), seen.constData());
        for (const auto &s : secrets) {
            QVERIFY2(!seen.contains(s.first), s.first.constData());
            QVERIFY2(!seen.contains(s.second), s.second.constData());
        }
    }

private slots:
    void initTestCase()
    {
        const QString wine = QStandardPaths::findExecutable("wine");
        if (wine.isEmpty())
            QFAIL("wine is not installed; this test runs update.bat through Wine's cmd (apt-get install wine wine64)");
        const QString mingw = QStandardPaths::findExecutable("x86_64-w64-mingw32-g++");
        if (mingw.isEmpty())
            QFAIL("x86_64-w64-mingw32-g++ is not installed; it builds the release's main.exe (apt-get install "
                  "g++-mingw-w64-x86-64)");

        QVERIFY(write_file(build_.filePath("marker.cpp"), kMarkerSource));
        const ChildResult built =
            run_process(mingw, {"-O2", "-static", "-o", build_.filePath("main.exe"), build_.filePath("marker.cpp")},
                        QProcessEnvironment::systemEnvironment(), build_.path(), 120000);
        QVERIFY2(built.ok(), built.output().constData());
        new_program_ = read_file(build_.filePath("main.exe"));
        QVERIFY(new_program_.startsWith("MZ"));

        // A prefix of this test's own; the handed-over script inherits its environment.
        const QProcessEnvironment env = wine_environment(prefix_.path());
        for (const char *name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"})
            qputenv(name, env.value(name).toUtf8());
        const QString made = make_wine_prefix(wine, env);
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    void cleanupTestCase() { stop_wine(wine_environment(prefix_.path())); }

    // Each case starts as the first one does, with no Wine program of an earlier case still
    // running and no server of this prefix on its way out: a case started while the last one's
    // server was shutting down could lose its handed-over script.
    void cleanup()
    {
        const QProcessEnvironment env = wine_environment(prefix_.path());
        if (!wait_for_wine(env, 300000)) {
            stop_wine(env);
            QFAIL("the Wine programs of the case did not end within 300 s");
        }
    }

    // The tests run under C.UTF-8, where Wine's ANSI code page is 1252 and its OEM one 437; cmd
    // reads the batch file in the OEM one (a script in 1252 or UTF-8 misses "café").
    void wine_reads_batch_files_in_code_page_437()
    {
        const Result<CodePageEncoder> encoder = script_code_page();
        QVERIFY2(encoder, qPrintable(encoder.error));
        const CodePageText text = (*encoder)(QString::fromUtf8("café 100%"));
        QVERIFY(text.exact);
        QCOMPARE(text.bytes, QByteArray("caf\x82 100%"));
    }

    void script_replaces_the_program_data()
    {
        QTest::addColumn<QString>("folder_name");
        QTest::addColumn<bool>("as_drive_root");
        QTest::newRow("folder with a space and a percent sign") << "Tonquill app 100% sure" << false;
        QTest::newRow("folder named with café, a space and a percent sign")
            << QString::fromUtf8("Tonquill café 100% sure") << false;
        QTest::newRow("folder at a drive's root") << "drive root" << true;
        QTest::newRow("folder with a micro sign, which code page 437 holds")
            << QString::fromUtf8("Tonquill µ") << false;
        QTest::newRow("folder with the characters cmd carries inside quotes") << "a^&()[]{};,='`~$#@+ b" << false;
        QTest::newRow("folder of 242 characters as cmd reads it, the longest accepted") << "<242>" << false;
    }
    void script_replaces_the_program()
    {
        QFETCH(QString, folder_name);
        QFETCH(bool, as_drive_root);
        retry_once_if_wine_lost_a_start([&](QString *lost) { replace_the_program(folder_name, as_drive_root, lost); });
    }

    // The script sees none of the credentials nor the signing passphrase; the rest of the
    // environment is handed on. The script runs in the interpreter the starter starts, without
    // "start" and the second console it opens (script_replaces_the_program runs that path).
    // The script sees none of the credentials nor the signing passphrase; the rest of the
    // environment is handed on. The script runs in the interpreter the starter starts, without
    // "start" and the second console it opens (script_replaces_the_program runs that path).
    void script_sees_no_credentials()
    {
        retry_once_if_wine_lost_a_start([&](QString *lost) { see_the_environment(lost); });
    }

    // Folders whose script Wine's cmd was seen to break (main.exe deleted and nothing copied,
    // or the script never run) are refused before a script exists: the old program and the
    // user's files stay as they were.
    void folders_the_script_can_not_carry_are_refused_data()
    {
        QTest::addColumn<QString>("folder_name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Greek mu, which Qt's table for code page 437 put where Wine reads a micro sign")
            << QString::fromUtf8("Tonquill μ") << "can not be written in the code page the command interpreter reads";
        QTest::newRow("DEL") << "Tonquill\x7f" << "holds the control character U+007F";
        QTest::newRow("named CON") << "CON" << "holds the folder \"CON\", a Windows device name";
        QTest::newRow("named aux.txt") << "aux.txt" << "holds the folder \"aux.txt\", a Windows device name";
        QTest::newRow("named COM1") << "COM1" << "holds the folder \"COM1\", a Windows device name";
        QTest::newRow("ending in a dot") << "app." << "which ends in a dot or a space that Windows drops";
        QTest::newRow("a pipe") << "a|b" << "which cmd can not use in a folder name";
        QTest::newRow("an environment variable") << "a%OS%b" << "can be read as an environment variable";
        QTest::newRow("243 characters as cmd reads it") << "<243>" << "the path is 243 characters long";
    }
    void folders_the_script_can_not_carry_are_refused()
    {
        QFETCH(QString, folder_name);
        QFETCH(QString, reason);
        QTemporaryDir base;
        if (folder_name == "<243>")
            folder_name = QString(243 - 3 - int(base.path().size()), 'a');
        const QString app = QDir(base.path()).filePath(folder_name);
        QVERIFY(QDir().mkpath(app + "/temp"));
        QVERIFY(write_file(app + "/main.exe", "the old program"));
        QVERIFY(write_file(app + "/settings.ini", "kept"));
        QVERIFY(write_file(app + "/temp/main.exe", new_program_));
        const Result<CodePageEncoder> encoder = script_code_page();
        QVERIFY2(encoder, qPrintable(encoder.error));
        const Result<QByteArray> script = installer_script(path_for_command_interpreter(app), *encoder);
        QVERIFY2(!script, script ? script->constData() : "");
        QVERIFY2(script.error.contains(reason), qPrintable(script.error));
        QCOMPARE(read_file(app + "/main.exe"), QByteArray("the old program"));
        QCOMPARE(read_file(app + "/settings.ini"), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(app + "/update.bat"));
    }
};

QTEST_GUILESS_MAIN(tst_update_wine)
#include "tst_update_wine.moc"
