// The working directory as a native path, bare or with one closing separator.
#include "platform/working_directory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class tst_working_directory : public QObject {
    Q_OBJECT

    QString saved_;

private slots:
    void initTestCase() { saved_ = QDir::currentPath(); }
    void cleanup() { QVERIFY(QDir::setCurrent(saved_)); }

    void folder_data()
    {
        QTest::addColumn<QString>("sub");  // below a new temporary folder; "/" is the root itself
        QTest::addColumn<QString>("bare");
        QTest::addColumn<QString>("with_separator");
        QTest::newRow("plain folder") << "music" << "music" << "music/";
        QTest::newRow("Chinese folder") << "音乐" << "音乐" << "音乐/";
        QTest::newRow("folder with spaces") << "my songs" << "my songs" << "my songs/";
        QTest::newRow("root keeps its one separator") << "/" << "/" << "/";
    }
    void folder()
    {
        QFETCH(QString, sub);
        QFETCH(QString, bare);
        QFETCH(QString, with_separator);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QString base;
        if (sub != QLatin1String("/")) {
            QVERIFY(QDir(temp.path()).mkdir(sub));
            // The canonical form, as the system reports the current folder.
            base = QDir(temp.path()).canonicalPath() + QLatin1Char('/');
            QVERIFY(QDir::setCurrent(base + sub));
        } else {
            QVERIFY(QDir::setCurrent(QStringLiteral("/")));
        }
        QCOMPARE(working_directory(), base + bare);
        QCOMPARE(working_directory(FolderEnd::AsGiven), base + bare);
        QCOMPARE(working_directory(FolderEnd::Separator), base + with_separator);
    }
};

QTEST_GUILESS_MAIN(tst_working_directory)
#include "tst_working_directory.moc"
