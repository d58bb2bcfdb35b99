// Folder work that never follows a link, and the exclusive lock file.
#include "platform/exclusive_lock.h"
#include "platform/folder_entries.h"
#include "platform/whole_file.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

bool write_at(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && write_file(path, bytes);
}

}  // namespace

class tst_folder_entries : public QObject {
    Q_OBJECT

private slots:
    void is_link_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link to a folder") << "folder-link" << true;
        QTest::newRow("a link to a file") << "file-link" << true;
        QTest::newRow("a link to nothing") << "dangling" << true;
        QTest::newRow("nothing") << "missing" << false;
    }
    void is_link()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QVERIFY(write_file(dir.filePath("file"), "x"));
        QVERIFY(QFile::link(dir.filePath("folder"), dir.filePath("folder-link")));
        QVERIFY(QFile::link(dir.filePath("file"), dir.filePath("file-link")));
        QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
        QCOMPARE(::is_link(dir.filePath(name)), link);
    }

    // Everything inside goes, the folder stays; links inside go as links.
    void contents_removed_without_following_links()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString temp = dir.filePath("temp");
        QVERIFY(write_at(outside.filePath("kept/deep/data.txt"), "outside"));
        QVERIFY(write_at(outside.filePath("file.txt"), "outside file"));
        QVERIFY(write_at(temp + "/main.exe", "MZ"));
        QVERIFY(write_at(temp + "/sub/deeper/x.txt", "x"));
        QVERIFY(write_at(temp + "/.hidden", "h"));
        QVERIFY(QDir().mkpath(temp + "/empty"));
        QVERIFY(QFile::link(outside.filePath("kept"), temp + "/sub/folder-link"));
        QVERIFY(QFile::link(outside.filePath("file.txt"), temp + "/file-link"));
        QVERIFY(QFile::link(outside.path(), temp + "/outside-link"));
        QFile readonly(temp + "/sub/readonly.txt");
        QVERIFY(write_file(readonly.fileName(), "r"));
        QVERIFY(readonly.setPermissions(QFileDevice::ReadOwner));
        const Status r = remove_folder_contents(temp);
        QVERIFY2(r, qPrintable(r.error));
        QVERIFY(QFileInfo(temp).isDir());
        QCOMPARE(entries(temp), QStringList());
        QCOMPARE(entries_below(outside.path()), (QStringList{"file.txt", "kept", "kept/deep", "kept/deep/data.txt"}));
        QCOMPARE(read_file(outside.filePath("kept/deep/data.txt")), QByteArray("outside"));
    }

    // An entry left behind is named, also at the top, where no folder removal fails after it.
    void entry_not_removed_is_named()
    {
        if (geteuid() == 0)
            QSKIP("root removes entries from a read-only folder");
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp");
        QVERIFY(write_at(temp + "/kept.txt", "k"));
        QFile folder(temp);
        QVERIFY(folder.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const Status r = remove_folder_contents(temp);
        QVERIFY(folder.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(!r);
        QCOMPARE(r.error, "can not remove " + temp + "/kept.txt (Permission denied)");
        QCOMPARE(entries(temp), QStringList{"kept.txt"});
    }

    void folder_that_is_a_link_is_not_emptied()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(write_file(outside.filePath("main.exe"), "MZ"));
        QVERIFY(QFile::link(outside.path(), dir.filePath("temp")));
        QVERIFY(!remove_folder_contents(dir.filePath("temp")));
        QCOMPARE(entries(outside.path()), QStringList{"main.exe"});
    }

    // A link at the name is replaced by the new file; what it named stays as it was.
    void whole_file_replaces_a_link()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(write_file(outside.filePath("victim.txt"), "someone else's"));
        QVERIFY(QFile::link(outside.filePath("victim.txt"), dir.filePath("update.bat")));
        const Status r = replace_whole_file(dir.filePath("update.bat"), "new script");
        QVERIFY2(r, qPrintable(r.error));
        QVERIFY(!QFileInfo(dir.filePath("update.bat")).isSymLink());
        QCOMPARE(read_file(dir.filePath("update.bat")), QByteArray("new script"));
        QCOMPARE(read_file(outside.filePath("victim.txt")), QByteArray("someone else's"));
        QCOMPARE(entries(dir.path()), QStringList{"update.bat"});
        // An earlier file is replaced too; a folder at the name is not.
        QVERIFY(replace_whole_file(dir.filePath("update.bat"), "newer script"));
        QCOMPARE(read_file(dir.filePath("update.bat")), QByteArray("newer script"));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const Status onto_folder = replace_whole_file(dir.filePath("folder"), "x");
        QVERIFY(!onto_folder);
        QCOMPARE(onto_folder.error, "a folder stands at " + dir.filePath("folder"));
        QCOMPARE(entries(dir.path()), (QStringList{"folder", "update.bat"}));
    }

    // A rename onto a folder is refused by name, before the rename is tried.
    void rename_onto_a_folder_is_refused()
    {
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("new.txt"), "new"));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const Status r = replace_by_rename(dir.filePath("new.txt"), dir.filePath("folder"));
        QVERIFY(!r);
        QCOMPARE(r.error, "a folder stands at " + dir.filePath("folder"));
        QCOMPARE(entries(dir.path()), (QStringList{"folder", "new.txt"}));
        QVERIFY2(replace_by_rename(dir.filePath("new.txt"), dir.filePath("renamed.txt")), "a plain rename");
        QCOMPARE(entries(dir.path()), (QStringList{"folder", "renamed.txt"}));
    }

    void lock_is_held_by_one_at_a_time()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("update.lock");
        Result<std::unique_ptr<ExclusiveLock>> first = ExclusiveLock::take(path);
        QVERIFY2(first, qPrintable(first.error));
        // Only its owner may read or write it.
        QCOMPARE(QFile::permissions(path),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        const Result<std::unique_ptr<ExclusiveLock>> second = ExclusiveLock::take(path);
        QVERIFY(!second);
        QCOMPARE(second.kind, FailureKind::Refused);
        first.value.reset();
        QVERIFY(!QFileInfo::exists(path));  // given up: the file is gone
        const Result<std::unique_ptr<ExclusiveLock>> third = ExclusiveLock::take(path);
        QVERIFY2(third, qPrintable(third.error));
    }

    void lock_never_follows_a_link()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(write_file(outside.filePath("victim.txt"), "someone else's"));
        QVERIFY(QFile::link(outside.filePath("victim.txt"), dir.filePath("update.lock")));
        const Result<std::unique_ptr<ExclusiveLock>> lock = ExclusiveLock::take(dir.filePath("update.lock"));
        QVERIFY(!lock);
        QCOMPARE(lock.kind, FailureKind::Local);
        QVERIFY2(lock.error.startsWith("can not open " + dir.filePath("update.lock") + ": "), qPrintable(lock.error));
        QCOMPARE(read_file(outside.filePath("victim.txt")), QByteArray("someone else's"));
    }
};

QTEST_GUILESS_MAIN(tst_folder_entries)
#include "tst_folder_entries.moc"
