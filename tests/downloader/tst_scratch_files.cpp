// Scratch files left beside the songs by a run that ended without removing them.
#include "downloader/scratch_files.h"
#include "support/capture.h"
#include "support/files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The id of a process that has ended and been reaped.
qint64 ended_process_id()
{
    QProcess p;
    p.start(QStringLiteral("true"), QStringList());
    if (!p.waitForStarted(30000))
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished(30000);
    return pid;
}

bool make_file(const QString &path, const QDateTime &written = QDateTime())
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("scratch") != 7 || !f.flush())
        return false;
    return !written.isValid() || f.setFileTime(written, QFileDevice::FileModificationTime);
}

}  // namespace

class tst_scratch_files : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    qint64 ended_ = 0;
    QProcess running_;

private slots:
    void initTestCase()
    {
        ended_ = ended_process_id();
        QVERIFY(ended_ > 0);
        running_.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(running_.waitForStarted(30000));
    }

    void cleanupTestCase()
    {
        running_.kill();
        running_.waitForFinished(30000);
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void scratch_file_names_carry_the_process_id()
    {
        const QString pattern = QStringLiteral(".tonquill-%1-XXXXXX.m4a").arg(QCoreApplication::applicationPid());
        QCOMPARE(scratch_file_template(dir_->path()), dir_->path() + "/" + pattern);
        QTemporaryFile file(scratch_file_template(dir_->path()));
        QVERIFY(file.open());
        const QString name = QFileInfo(file.fileName()).fileName();
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\.tonquill-%1-[A-Za-z0-9]{6}\\.m4a$").arg(QCoreApplication::applicationPid()))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
    }

    void stale_scratch_files_data()
    {
        QTest::addColumn<QString>("name");  // %1: the ended process, %2: a running one, %3: this one
        QTest::addColumn<int>("age_minutes");
        QTest::addColumn<bool>("removed");
        QTest::newRow("scratch file of an ended process") << ".tonquill-%1-aB3dE9.m4a" << 0 << true;
        QTest::newRow("scratch file of a running process") << ".tonquill-%2-aB3dE9.m4a" << 0 << false;
        QTest::newRow("scratch file of this process") << ".tonquill-%3-aB3dE9.m4a" << 0 << false;
        QTest::newRow("earlier scratch name unwritten for 25 hours") << ".tonquill-aB3dE9.m4a" << 25 * 60 << true;
        QTest::newRow("earlier scratch name written 23 hours ago") << ".tonquill-aB3dE9.m4a" << 23 * 60 << false;
        QTest::newRow("earlier scratch name unwritten for a minute past 24 hours")
            << ".tonquill-aB3dE9.m4a" << 24 * 60 + 1 << true;
        QTest::newRow("earlier scratch name written a minute short of 24 hours ago")
            << ".tonquill-aB3dE9.m4a" << 24 * 60 - 1 << false;
        QTest::newRow("user's notes") << ".tonquill-notes.txt" << 25 * 60 << false;
        QTest::newRow("user's file with another extension") << ".tonquill-%1-aB3dE9.m4a.txt" << 25 * 60 << false;
        QTest::newRow("five characters in place of six") << ".tonquill-%1-aB3dE.m4a" << 25 * 60 << false;
        QTest::newRow("seven characters in place of six") << ".tonquill-aB3dE9x.m4a" << 25 * 60 << false;
        QTest::newRow("another character than a letter or digit") << ".tonquill-%1-aB3d_9.m4a" << 25 * 60 << false;
        QTest::newRow("without the leading dot") << "tonquill-%1-aB3dE9.m4a" << 25 * 60 << false;
        QTest::newRow("in capitals") << ".TONQUILL-%1-aB3dE9.M4A" << 25 * 60 << false;
        QTest::newRow("a song") << "Rain - Blue.m4a" << 25 * 60 << false;
    }
    void stale_scratch_files()
    {
        QFETCH(QString, name);
        QFETCH(int, age_minutes);
        QFETCH(bool, removed);
        name.replace("%1", QString::number(ended_))
            .replace("%2", QString::number(running_.processId()))
            .replace("%3", QString::number(QCoreApplication::applicationPid()));
        QVERIFY(make_file(dir_->filePath(name), QDateTime::currentDateTime().addSecs(-qint64(age_minutes) * 60)));
        LogCapture log;
        remove_stale_scratch_files(dir_->path());
        QCOMPARE(entries(dir_->path()), removed ? QStringList() : QStringList{name});
        QCOMPARE(log.lines(),
                 removed ? QStringList{"INFO: Removed a scratch file left by an ended run: " + name} : QStringList());
    }

    void a_folder_named_like_a_scratch_file_is_kept()
    {
        const QString name = QStringLiteral(".tonquill-%1-aB3dE9.m4a").arg(ended_);
        QVERIFY(QDir(dir_->path()).mkdir(name));
        remove_stale_scratch_files(dir_->path());
        QCOMPARE(entries(dir_->path()), QStringList{name});
    }

    void a_link_named_like_a_scratch_file_is_kept()
    {
        const QString target = dir_->filePath(QStringLiteral("Rain - Blue.m4a"));
        QVERIFY(make_file(target));
        const QString name = QStringLiteral(".tonquill-%1-aB3dE9.m4a").arg(ended_);
        QVERIFY(QFile::link(target, dir_->filePath(name)));
        remove_stale_scratch_files(dir_->path());
        QCOMPARE(entries(dir_->path()), (QStringList{name, "Rain - Blue.m4a"}));
    }
};

QTEST_GUILESS_MAIN(tst_scratch_files)
#include "tst_scratch_files.moc"
