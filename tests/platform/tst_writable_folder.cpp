// Whether songs can be saved in a folder: it is there, it is a folder, a file can be made in it.
#include "platform/writable_folder.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(FolderState)

class tst_writable_folder : public QObject {
    Q_OBJECT

private slots:
    void state_of_a_folder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<FolderState>("state");
        QTest::newRow("a folder of the user's") << "folder" << FolderState::Writable;
        QTest::newRow("a folder with spaces and Chinese in its name") << "名字 with spaces" << FolderState::Writable;
        QTest::newRow("nothing there") << "missing" << FolderState::Missing;
        QTest::newRow("a file in its place") << "file" << FolderState::Missing;
        QTest::newRow("no path at all") << "empty" << FolderState::Missing;
        QTest::newRow("read-only folder") << "read-only" << FolderState::NotWritable;
    }
    void state_of_a_folder()
    {
        QFETCH(QString, how);
        QFETCH(FolderState, state);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(how);
        if (how == QLatin1String("folder") || how.contains(QLatin1Char(' ')) || how == QLatin1String("read-only"))
            QVERIFY(QDir().mkpath(path));
        if (how == QLatin1String("file"))
            QVERIFY(write_file(path, "x"));
        if (how == QLatin1String("empty"))
            path.clear();
        if (how == QLatin1String("read-only")) {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
            QFile probe(QDir(path).filePath(QStringLiteral("probe")));
            const bool writes_anyway = probe.open(QIODevice::WriteOnly);
            probe.remove();
            if (writes_anyway) {
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("this user writes into a read-only folder (root)");
            }
        }
        const FolderState found = folder_state(path);
        if (how == QLatin1String("read-only"))
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(found, state);
        // The check leaves nothing behind.
        if (state == FolderState::Writable)
            QCOMPARE(entries(path), QStringList{});
    }
};

QTEST_GUILESS_MAIN(tst_writable_folder)
#include "tst_writable_folder.moc"
