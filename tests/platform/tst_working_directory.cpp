// The working directory as a native path, bare or with one closing separator; the program's
// folder, and whether two paths name one folder.
#include "platform/working_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

    void program_folder_is_the_applications_own()
    {
        QCOMPARE(program_folder(), QCoreApplication::applicationDirPath());
        set_program_folder(QStringLiteral("/somewhere/else"));
        QCOMPARE(program_folder(), QStringLiteral("/somewhere/else"));
        set_program_folder(QString());
        QCOMPARE(program_folder(), QCoreApplication::applicationDirPath());
    }

    void same_folder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("the folder itself") << "app" << "app" << true;
        QTest::newRow("with a closing separator") << "app" << "app/" << true;
        QTest::newRow("through a link to it") << "app" << "link-to-app" << true;
        QTest::newRow("through a dot-dot part") << "app" << "other/../app" << true;
        QTest::newRow("another folder") << "app" << "other" << false;
        QTest::newRow("a folder inside it") << "app" << "app/sub" << false;
        QTest::newRow("a folder that does not exist") << "app" << "missing" << false;
    }
    void same_folder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QTemporaryDir temp;
        const QDir base(temp.path());
        QVERIFY(base.mkpath("app/sub") && base.mkpath("other"));
        QVERIFY(QFile::link(base.filePath("app"), base.filePath("link-to-app")));
        QCOMPARE(::same_folder(base.filePath(a), base.filePath(b)), same);
        QCOMPARE(::same_folder(base.filePath(b), base.filePath(a)), same);
    }
};

QTEST_GUILESS_MAIN(tst_working_directory)
#include "tst_working_directory.moc"
