// The self-update of the Windows release end to end, under Wine: release 1.0.2.0 (the second ZIP
// scripts/windows wrote) signed and published with tonquill-publish to this test's
// configuration service, offered to the running 1.0.1.2 unpacked from its own ZIP, fetched
// through the share-link resolver, verified, unpacked, and handed over to update.bat, which
// Wine's cmd runs; the new main.exe then opens its window. Wine 8 has no timeout command, so a
// stand-in that waits as Windows' does is put into the prefix (TONQUILL_WINDOWS_STOCK_WINE=1
// leaves it out), and the test shows the old main.exe ended before the first file was copied.
#include "support/capture.h"
#include "support/files.h"
#include "support/update_fakes.h"
#include "windows/windows_program.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

namespace {

const char kPassphrase[] = "TONQUILL_SIGNING_PASSPHRASE=a long maintainer passphrase";

constexpr int kWindowMs = 120000;
// Downloading about 11 MB, checking and unpacking it, and the 3-second pause, on a loaded machine.
constexpr int kUpdateMs = 300000;

const char kTimeoutSource[] = R"(#include <windows.h>
#include <stdlib.h>
int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (_stricmp(argv[i], "/t") == 0) {
            Sleep((DWORD)atoi(argv[i + 1]) * 1000);
            return 0;
        }
    return 1;
}
)";

// Every file below `root`, relative, with its bytes.
QMap<QString, QByteArray> files_below(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), read_file(path));
    }
    return files;
}

}  // namespace

class tst_windows_update : public QObject {
    Q_OBJECT

    WineDesk desk_;
    UpdateFakes fakes_;
    QTemporaryDir keys_;
    QString public_key_;

private slots:
    void initTestCase()
    {
        for (const QString &zip : {release_zip(), update_zip()})
            QVERIFY2(QFileInfo::exists(zip), qPrintable(zip + " is missing: run scripts/windows"));
        const QString started = desk_.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));

        if (qEnvironmentVariableIntValue("TONQUILL_WINDOWS_STOCK_WINE") != 1) {
            const QString mingw = QStandardPaths::findExecutable("x86_64-w64-mingw32-gcc");
            QVERIFY2(!mingw.isEmpty(),
                     "x86_64-w64-mingw32-gcc is not installed (apt-get install gcc-mingw-w64-x86-64)");
            QVERIFY(write_file(keys_.filePath("timeout.c"), kTimeoutSource));
            const ChildResult built =
                run_process(mingw,
                            {"-O2", "-o", desk_.prefix() + "/drive_c/windows/system32/timeout.exe",
                             keys_.filePath("timeout.c")},
                            QProcessEnvironment::systemEnvironment(), keys_.path(), 120000);
            QVERIFY2(built.ok(), built.output().constData());
        }

        // The service keeps what the publisher sends; every address it hands out names localhost,
        // whose name curl over Schannel can check.
        fakes_.use_host_name("localhost");
        fakes_.keep_published(true);
        fakes_.set_package(read_file(update_zip()));

        const QString key_file = keys_.filePath("release.key");
        const ChildResult key = run_child(built_program("tonquill-publish"), {"--generate-key", key_file},
                                          fakes_.env(QString()) + QStringList{kPassphrase}, keys_.path());
        QVERIFY2(key.ok(), key.output().constData());
        public_key_ = QString::fromLatin1(key.out.trimmed());
        QVERIFY(write_file(keys_.filePath("notes.txt"), "新版本 1.0.2.0\n"));
        const ChildResult published =
            run_child(built_program("tonquill-publish"),
                      {"--version", "1.0.2.0", "--link", fakes_.share_link(), "--notes-file",
                       keys_.filePath("notes.txt"), "--archive", update_zip(), "--secret-key", key_file},
                      fakes_.env(QString()) + QStringList{kPassphrase}, keys_.path());
        QVERIFY2(published.ok(), published.output().constData());
    }

    void update_replaces_the_program_and_keeps_the_users_files()
    {
        QString error;
        const QString folder = desk_.unpack(release_zip(), &error);
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        const QString expected_dir = desk_.unpack(update_zip(), &error);
        QVERIFY2(!expected_dir.isEmpty(), qPrintable(error));
        const QMap<QString, QByteArray> release = files_below(expected_dir);
        QVERIFY(release.value("main.exe") != read_file(folder + "/main.exe"));

        // The user's own files: settings pointing at this test's services, a log, a song.
        QByteArray ini = "# 我的设置\r\n";
        for (const QString &kv : fakes_.env(QString())) {
            if (kv.startsWith("TONQUILL_UPDATE_PUBLIC_KEY="))
                continue;
            if (kv.startsWith("TONQUILL_CA_BUNDLE="))
                ini += "TONQUILL_CA_BUNDLE=" + windows_path(kv.mid(kv.indexOf('=') + 1)).toUtf8() + "\r\n";
            else
                ini += kv.toUtf8() + "\r\n";
        }
        const QMap<QString, QByteArray> users = {{"tonquill.ini", ini},
                                                 {QString::fromUtf8("晴天 - 周杰伦.m4a"), seeded_bytes(5000, 3)},
                                                 {QString::fromUtf8("晴天 - 周杰伦.lrc"), "[00:00.00]晴天\r\n"}};
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QVERIFY(write_file(QDir(folder).filePath(it.key()), it.value()));
        const QByteArray earlier_log = "2026-01-01 10:00:00,000  main.cpp[line:1]  INFO: an earlier run\n";
        QVERIFY(write_file(folder + "/tonquill.log", earlier_log));

        // The key comes from the environment: no build here carries this run's key.
        WindowsProgram old(desk_, folder, desk_.environment({"TONQUILL_UPDATE_PUBLIC_KEY=" + public_key_}));
        QVERIFY(old.start());
        QByteArray dialog;
        QVERIFY2(wait_for(
                     [&] {
                         dialog = desk_.find_window("^Update$");
                         return !old.running() || !dialog.isEmpty();
                     },
                     kWindowMs),
                 (old.log().right(8000) + old.output().right(4000)).constData());
        QVERIFY2(old.running(), (old.log().right(8000) + old.output().right(4000)).constData());
        QVERIFY(desk_.find_window("^Tonquill V").isEmpty());

        QVERIFY(desk_.click(dialog, 85, 382));  // OK
        QVERIFY2(old.wait_for_exit(kUpdateMs), (old.log().right(8000) + old.output().right(4000)).constData());
        QCOMPARE(old.exit_code(), 0);
        const QDateTime old_ended = old.seen_ended();
        QVERIFY(old_ended.isValid());

        QByteArray window;
        const bool opened = wait_for(
            [&] {
                window = desk_.find_window("^Tonquill V1\\.0\\.2\\.0$");
                return !window.isEmpty();
            },
            240000);
        // Each downloaded piece logs a line, so the log has been renamed to tonquill.log.1 once
        // it reached 1 MiB.
        const auto whole_log = [&folder] {
            const QString older = folder + "/tonquill.log.1";
            return (QFileInfo::exists(older) ? read_file(older) : QByteArray()) + read_file(folder + "/tonquill.log");
        };
        const QByteArray log = whole_log();
        QVERIFY2(opened, qPrintable("the new window did not open; folder: " + entries(folder).join(", ") + "\n" +
                                    log.right(8000)));
        // The package is unpacked only once its signature has been checked against the key.
        for (const char *line :
             {"INFO: Start to update!\n", "WARNING: The update key comes from the environment, not from the build.\n",
              "INFO: Download success, need to extractall at ", "INFO: Extractall success, delete the zip file!\n",
              "INFO: Write the update.bat!\n", "WARNING: Close the process, open the update.bat\n"})
            QVERIFY2(log.contains(line),
                     qPrintable(QString::fromUtf8(line) + " is not in the log:\n" + log.right(8000)));
        QVERIFY(!fakes_.share.requests().isEmpty());  // the share link went through the resolver
        QCOMPARE(fakes_.package_downloads(), 1);

        // The new release is in place, file for file, and the user's files are as they were.
        QDateTime first_copy;
        for (auto it = release.cbegin(); it != release.cend(); ++it) {
            const QString path = QDir(folder).filePath(it.key());
            QVERIFY2(read_file(path) == it.value(), qPrintable(it.key() + " is not the new release's"));
            const QDateTime changed = QFileInfo(path).metadataChangeTime().toUTC();
            if (!first_copy.isValid() || changed < first_copy)
                first_copy = changed;
        }
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QVERIFY2(read_file(QDir(folder).filePath(it.key())) == it.value(), qPrintable(it.key() + " changed"));
        QVERIFY2(log.startsWith(earlier_log), log.left(2000).constData());
        QVERIFY(!QFileInfo::exists(folder + "/tonquill.ini.example") || release.contains("tonquill.ini.example"));

        // update.bat deletes main.exe and copies over it: the old one had ended before.
        qInfo("the old main.exe ended %lld ms before the first file of the release was copied",
              old_ended.msecsTo(first_copy));
        QVERIFY2(old_ended < first_copy,
                 qPrintable(QStringLiteral("main.exe ended at %1, the copy began by %2")
                                .arg(old_ended.toString(Qt::ISODateWithMs), first_copy.toString(Qt::ISODateWithMs))));

        QVERIFY(desk_.close_window(window));
        QVERIFY(wait_for([&] { return desk_.find_window("^Tonquill V1\\.0\\.2\\.0$").isEmpty(); }, 60000));
        desk_.stop_programs();
    }
};

QTEST_MAIN(tst_windows_update)
#include "tst_windows_update.moc"
