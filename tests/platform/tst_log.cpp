#include "platform/log.h"
#include "platform/log_file.h"
#include "support/capture.h"
#include "support/files.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends standard error, and when asked standard output too, into one file while it lives.
class StreamsToFile {
public:
    explicit StreamsToFile(bool with_stdout)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/tonquill-log-XXXXXX"));
        tmp.setAutoRemove(false);
        tmp.open();
        path_ = tmp.fileName();
        tmp.close();
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_TRUNC | O_APPEND);
        saved_err_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        if (with_stdout) {
            saved_out_ = ::dup(STDOUT_FILENO);
            ::dup2(fd, STDOUT_FILENO);
        }
        ::close(fd);
    }
    ~StreamsToFile()
    {
        restore();
        QFile::remove(path_);
    }
    // Puts the streams back and answers what was written.
    QByteArray finish()
    {
        restore();
        QFile f(path_);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    void restore()
    {
        if (saved_err_ >= 0) {
            ::dup2(saved_err_, STDERR_FILENO);
            ::close(saved_err_);
            saved_err_ = -1;
        }
        if (saved_out_ >= 0) {
            ::dup2(saved_out_, STDOUT_FILENO);
            ::close(saved_out_);
            saved_out_ = -1;
        }
    }
    QString path_;
    int saved_err_ = -1;
    int saved_out_ = -1;
};

QStringList split_lines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

const char kChild[] = "TONQUILL_TEST_LOG_CHILD";

// The tool's start as far as the log goes, then, by the child variable's value:
//   1     two lines;
//   hold  an INFO and a WARNING line, "warned" on standard output, one more INFO line, then
//         waiting to be killed;
//   many  5000 INFO lines, then the end of main;
//   idle  an INFO line, once it is in the file another one, "logged" on standard output, then
//         waiting to be killed;
//   level an INFO line and a line of the level that follows "level-" in the mode, then what
//         the log file holds at once on standard output.
// Waits up to a minute for the log file to hold `text`.
bool wait_for_own_log(const QByteArray &text)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        QFile file(qEnvironmentVariable("TONQUILL_LOG_FILE"));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
        QThread::msleep(10);
    }
    return false;
}

int child_main(const QByteArray &mode)
{
    configure_log();
    configure_log_file();
    if (mode == "idle") {
        qInfo("%s", "first");
        wait_for_own_log("INFO: first");
        qInfo("%s", "after a pause");
        console_line(QStringLiteral("logged"));
        QThread::sleep(120);
        return 1;
    }
    if (mode.startsWith("level-")) {
        qInfo("%s", "an info line");
        if (mode == "level-warning")
            qWarning("%s", "the line");
        else
            qCritical("%s", "the line");
        QFile file(qEnvironmentVariable("TONQUILL_LOG_FILE"));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        QByteArray lines = file.readAll();
        if (lines.endsWith('\n'))
            lines.chop(1);
        console_line_utf8(lines);
        return 0;
    }
    if (mode == "hold") {
        qInfo("%s", "before the warning");
        qWarning("%s", "the warning");
        console_line(QStringLiteral("warned"));
        qInfo("%s", "after the warning");
        QThread::sleep(120);
        return 1;
    }
    if (mode == "many") {
        for (int i = 1; i <= 5000; ++i)
            qInfo("line %d", i);
        return 0;
    }
    qInfo("%s", "first");
    qWarning("%s", "second");
    return 0;
}

const char kSinkChild[] = "TONQUILL_TEST_LOG_SINK_CHILD";

// The sink alone, in the folder named by kSinkChild: lines are kept only from
// collect_log_lines() until the next open_log_file() or drop_collected_log_lines().
int sink_child_main()
{
    const QDir dir(qEnvironmentVariable(kSinkChild));
    write_log_file("before any file\n", true);
    if (!open_log_file(dir.filePath("a.log"), nullptr))
        return 2;
    collect_log_lines();
    write_log_file("collected\n", true);
    if (!open_log_file(dir.filePath("b.log"), nullptr))
        return 2;
    write_log_file("after opening b\n", true);
    if (!open_log_file(dir.filePath("c.log"), nullptr))
        return 2;
    collect_log_lines();
    write_log_file("dropped\n", true);
    drop_collected_log_lines();
    write_log_file("after dropping\n", true);
    if (!open_log_file(dir.filePath("d.log"), nullptr))
        return 2;
    return 0;
}

// The "LEVEL: text" part of each line of a log file.
// Starts the child in `mode`, logging to tool.log in `dir`, and reads its output until it holds
// `marker` (or 90 s have passed, or it ended): what it read.
QByteArray start_until(QProcess &child, const char *mode, const QString &dir, const QByteArray &marker)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, mode);
    env.insert("TONQUILL_LOG_FILE", "tool.log");
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QByteArray out;
    if (!child.waitForStarted(30000))
        return out;
    QElapsedTimer t;
    t.start();
    while (!out.contains(marker) && t.elapsed() < 90000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    return out;
}

QStringList levels_and_texts(const QByteArray &bytes)
{
    QStringList out;
    for (const QString &line : split_lines(bytes))
        out << line.mid(line.indexOf(QLatin1String("]  ")) + 3);
    return out;
}

const QString kLineForm = QStringLiteral(
    "^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3})  tst_log\\.cpp\\[line:(\\d+)\\]  (INFO|WARNING|ERROR): (.*)$");

}  // namespace

class tst_log : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { configure_log(); }

    void line_form_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("message");
        QTest::newRow("info") << 0 << "INFO" << "3";
        QTest::newRow("warning") << 1 << "WARNING" << "参数错误";
        QTest::newRow("critical is ERROR") << 2 << "ERROR" << "anything wrong";
        QTest::newRow("spaces kept") << 0 << "INFO" << "  two  spaces  ";
    }
    void line_form()
    {
        QFETCH(int, kind);
        QFETCH(QString, level);
        QFETCH(QString, message);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        int line = 0;
        StreamsToFile err(false);
        // Each line number names the call on the next line: on lines of their own, no formatting
        // changes what they count.
        switch (kind) {
        case 0:
            line = __LINE__ + 1;
            qInfo().noquote() << message;
            break;
        case 1:
            line = __LINE__ + 1;
            qWarning().noquote() << message;
            break;
        default:
            line = __LINE__ + 1;
            qCritical().noquote() << message;
            break;
        }
        const QStringList lines = split_lines(err.finish());
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch m = QRegularExpression(kLineForm).match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(m.captured(2).toInt(), line);
        QCOMPARE(m.captured(3), level);
        QCOMPARE(m.captured(4), message);
        // Local time, not UTC.
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
        QVERIFY(stamp.isValid());
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(m.captured(1)));
    }

    // Qt's libraries are built without the place of a message; its lines still read in the log's form.
    void qt_messages_name_their_category_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no category of its own is qt")
            << QByteArray("default") << "QWidget: one line" << QStringList{"  qt[line:0]  WARNING: QWidget: one line"};
        QTest::newRow("a category names the line")
            << QByteArray("qt.qpa.xcb") << "QXcbConnection: gone"
            << QStringList{"  qt.qpa.xcb[line:0]  WARNING: QXcbConnection: gone"};
        QTest::newRow("two lines are two log lines")
            << QByteArray("default") << "first line\nsecond line"
            << QStringList{"  qt[line:0]  WARNING: first line", "  qt[line:0]  WARNING: second line"};
        QTest::newRow("a CR LF and a last line end")
            << QByteArray("default") << "first\r\nsecond\n"
            << QStringList{"  qt[line:0]  WARNING: first", "  qt[line:0]  WARNING: second"};
        QTest::newRow("one line and its line end are one log line") << QByteArray("default") << "only line\n"
                                                                    << QStringList{"  qt[line:0]  WARNING: only line"};
        QTest::newRow("an empty message is one log line")
            << QByteArray("default") << "" << QStringList{"  qt[line:0]  WARNING: "};
        QTest::newRow("an empty line inside is kept")
            << QByteArray("default") << "first\n\nthird"
            << QStringList{"  qt[line:0]  WARNING: first", "  qt[line:0]  WARNING: ", "  qt[line:0]  WARNING: third"};
    }
    void qt_messages_name_their_category()
    {
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(QStringList, expected);
        StreamsToFile err(false);
        QMessageLogger(nullptr, 0, nullptr, category.constData()).warning("%s", qUtf8Printable(message));
        QStringList lines = split_lines(err.finish());
        for (QString &line : lines)
            line = line.mid(23);  // after the time stamp
        QCOMPARE(lines, expected);
    }

    void a_real_qt_warning_is_in_the_log_form()
    {
        StreamsToFile err(false);
        QObject object;
        QVERIFY(!QObject::connect(&object, "2no_such_signal()", &object, "1deleteLater()"));
        const QStringList lines = split_lines(err.finish());
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3}  "
                                                       "[a-z.]+\\[line:\\d+\\]  WARNING: QObject::connect"))
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
    }

    void a_long_message_is_cut()
    {
        StreamsToFile err(false);
        qWarning().noquote() << QString(15 * 1024 * 1024, QLatin1Char('x'));
        const QStringList lines = split_lines(err.finish());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral("WARNING: ") + QString(499, QLatin1Char('x')) +
                                        QStringLiteral("…")),
                 qPrintable(lines.first().left(200)));
    }

    void stamp_moves_on_with_the_second()
    {
        // The date text is kept for a second; a line logged just after the next second began
        // must carry that second, not the cached one.
        QList<QPair<QDateTime, QDateTime>> windows;
        StreamsToFile err(false);
        for (int i = 0; i < 2; ++i) {
            if (i == 1)
                QThread::msleep(ulong(1000 - QDateTime::currentMSecsSinceEpoch() % 1000 + 5));
            const QDateTime before = QDateTime::currentDateTime();
            qInfo("%s", "tick");
            windows.append({before, QDateTime::currentDateTime()});
        }
        const QStringList lines = split_lines(err.finish());
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QRegularExpressionMatch m = QRegularExpression(kLineForm).match(lines.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
            const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
            QVERIFY2(stamp >= windows.at(i).first && stamp <= windows.at(i).second, qPrintable(m.captured(1)));
        }
    }

    void debug_is_below_the_level()
    {
        StreamsToFile err(false);
        qDebug() << "not shown";
        QCOMPARE(err.finish(), QByteArray());
    }

    void second_configuration_changes_nothing()
    {
        configure_log();
        configure_log();
        StreamsToFile err(false);
        const int line = __LINE__ + 1;
        qInfo("%s", "once");
        const QStringList lines = split_lines(err.finish());
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch m = QRegularExpression(kLineForm).match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(m.captured(2).toInt(), line);
        QCOMPARE(m.captured(4), QStringLiteral("once"));
    }

    void format_names_the_source_file_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unix path") << QByteArray("/home/dev/src/downloader/MusicDownloader.cpp") << 57
                                   << "2026-12-24 00:04:21,123  MusicDownloader.cpp[line:57]  INFO: 3";
        QTest::newRow("windows path") << QByteArray("C:\\build\\src\\mainwindow.cpp") << 9
                                      << "2026-12-24 00:04:21,123  mainwindow.cpp[line:9]  INFO: 3";
        QTest::newRow("bare name") << QByteArray("main.cpp") << 1
                                   << "2026-12-24 00:04:21,123  main.cpp[line:1]  INFO: 3";
    }
    void format_names_the_source_file()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, expected);
        QCOMPARE(format_log_line(QStringLiteral("2026-12-24 00:04:21,123"), file.constData(), line, "INFO",
                                 QStringLiteral("3")),
                 expected);
    }

    void console_lines_are_utf8()
    {
        QByteArray out;
        {
            StdoutCapture capture;
            console_line(QStringLiteral("数据状态正常!"));
            console_line(QStringLiteral("     ['晴天']-['周杰伦']     "));
            out = capture.bytes();
        }
        QCOMPARE(out, QByteArray("数据状态正常!\n     ['晴天']-['周杰伦']     \n"));
    }

    void console_and_log_keep_their_order_in_one_file()
    {
        // A file is fully buffered; only a flush per line keeps this order.
        StreamsToFile both(true);
        console_line(QStringLiteral("Start download "));
        qInfo("%s", "50");
        console_line(QStringLiteral("End download "));
        const QStringList lines = split_lines(both.finish());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Start download "));
        QVERIFY2(lines.at(1).endsWith(QLatin1String("  INFO: 50")), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("End download "));
    }

    void log_file_data()
    {
        QTest::addColumn<QByteArray>("variable");  // TONQUILL_LOG_FILE, empty: unset
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("file");       // relative to the working directory
        QTest::addColumn<QByteArray>("before");  // the file's content before the run
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("renamed");  // expected in file + ".1", "<no file>": none
        const QStringList two{"INFO: first", "WARNING: second"};
        const QByteArray big(1024 * 1024, 'x');
        QTest::newRow("a new file named by the variable") << QByteArray("my.log") << QByteArray() << "my.log"
                                                          << QByteArray("<no file>") << two << QByteArray("<no file>");
        QTest::newRow("an existing file is appended to")
            << QByteArray("my.log") << QByteArray() << "my.log"
            << QByteArray("2026-12-23 10:00:00,000  x.cpp[line:1]  INFO: earlier\n")
            << QStringList{"INFO: earlier", "INFO: first", "WARNING: second"} << QByteArray("<no file>");
        QTest::newRow("a file of 1 MiB is renamed first, replacing an older one")
            << QByteArray("my.log") << QByteArray() << "my.log" << big << two << big;
        QTest::newRow("a file that reaches 1 MiB during the run is renamed before the next line")
            << QByteArray("my.log") << QByteArray() << "my.log" << big.left(big.size() - 10)
            << QStringList{"WARNING: second"} << QByteArray("<first line>");
        QTest::newRow("a file one byte short of 1 MiB is kept at start and renamed before the next line")
            << QByteArray("my.log") << QByteArray() << "my.log" << big.left(big.size() - 1)
            << QStringList{"WARNING: second"} << QByteArray("<first line>");
        QTest::newRow("a file of 1 MiB is renamed before the lines collected at start go in")
            << QByteArray() << QByteArray("TONQUILL_LOG_FILE=my.log\nTONQUILL_LOGFILE=x\n") << "my.log" << big
            << QStringList{"WARNING: tonquill.ini line 2: unknown setting \"TONQUILL_LOGFILE\", ignored", "INFO: first",
                           "WARNING: second"}
            << big;
        QTest::newRow("a folder of its own") << QByteArray("logs/tool.log") << QByteArray() << "logs/tool.log"
                                             << QByteArray("<no file>") << two << QByteArray("<no file>");
        QTest::newRow("the setting in tonquill.ini, with the file's own warnings")
            << QByteArray() << QByteArray("TONQUILL_LOG_FILE=from ini.log\nTONQUILL_LOGFILE=x\n") << "from ini.log"
            << QByteArray("<no file>")
            << QStringList{"WARNING: tonquill.ini line 2: unknown setting \"TONQUILL_LOGFILE\", ignored", "INFO: first",
                           "WARNING: second"}
            << QByteArray("<no file>");
    }
    void log_file()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, ini);
        QFETCH(QString, file);
        QFETCH(QByteArray, before);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, renamed);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("logs");
        if (before != "<no file>")
            QVERIFY(write_file(dir.filePath(file), before));
        if (renamed != "<no file>")
            QVERIFY(write_file(dir.filePath(file + ".1"), "an older rotated file"));
        if (!ini.isEmpty())
            QVERIFY(write_file(dir.filePath("tonquill.ini"), ini));
        QStringList env{QStringLiteral("%1=1").arg(kChild)};
        if (!variable.isEmpty())
            env << "TONQUILL_LOG_FILE=" + QString::fromUtf8(variable);
        const ChildResult r = run_child(QCoreApplication::applicationFilePath(), {}, env, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());

        const QByteArray written = read_file(dir.filePath(file));
        QCOMPARE(levels_and_texts(written), lines);
        // Each line in the log's own form, the same as on standard error.
        for (const QString &line : split_lines(written))
            QVERIFY2(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3}  \\S+\\[line:\\d+\\]  ")
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
        QVERIFY(written.endsWith('\n'));
        QVERIFY(r.err.endsWith(split_lines(written).last().toUtf8() + '\n'));
        if (renamed == "<first line>") {
            const QByteArray older = read_file(dir.filePath(file + ".1"));
            QVERIFY(older.startsWith(before));
            QCOMPARE(levels_and_texts(older.mid(before.size())), QStringList{"INFO: first"});
        } else {
            QCOMPARE(read_file(dir.filePath(file + ".1")), renamed);
        }
    }

    // The first line brings the file to exactly 1 MiB: the next one goes into a new file.
    void a_file_that_reaches_exactly_1_mib_is_renamed_before_the_next_line()
    {
        const QStringList env{QStringLiteral("%1=1").arg(kChild), "TONQUILL_LOG_FILE=my.log"};
        QTemporaryDir probe;
        const ChildResult first = run_child(QCoreApplication::applicationFilePath(), {}, env, probe.path());
        QVERIFY2(first.finished && first.exit_code == 0, first.err.constData());
        const QByteArray probed = read_file(probe.filePath("my.log"));
        const int first_line = probed.indexOf('\n') + 1;
        QVERIFY(first_line > 0);

        QTemporaryDir dir;
        const QByteArray before(1024 * 1024 - first_line, 'x');
        QVERIFY(write_file(dir.filePath("my.log"), before));
        const ChildResult r = run_child(QCoreApplication::applicationFilePath(), {}, env, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        const QByteArray older = read_file(dir.filePath("my.log.1"));
        QCOMPARE(older.size(), 1024 * 1024);
        QCOMPARE(levels_and_texts(older.mid(before.size())), QStringList{"INFO: first"});
        QCOMPARE(levels_and_texts(read_file(dir.filePath("my.log"))), QStringList{"WARNING: second"});
    }

    void lines_are_kept_only_while_collecting()
    {
        QTemporaryDir dir;
        const ChildResult r = run_child(QCoreApplication::applicationFilePath(), {},
                                        {QStringLiteral("%1=%2").arg(kSinkChild, dir.path())}, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        // A line goes to the open file at once, and is kept for the next one while collecting.
        QCOMPARE(read_file(dir.filePath("a.log")), QByteArray("collected\n"));
        QCOMPARE(read_file(dir.filePath("b.log")), QByteArray("collected\nafter opening b\n"));
        QCOMPARE(read_file(dir.filePath("c.log")), QByteArray("dropped\nafter dropping\n"));
        QCOMPARE(read_file(dir.filePath("d.log")), QByteArray());
    }

    void a_warning_is_on_disk_at_once_and_info_soon_after()
    {
        QTemporaryDir dir;
        QProcess child;
        const QByteArray out = start_until(child, "hold", dir.path(), "warned\n");
        QVERIFY2(out.contains("warned\n"), out.constData());
        // Written before the child said so: the warning and every line before it.
        const QStringList at_once = levels_and_texts(read_file(dir.filePath("tool.log")));
        QCOMPARE(at_once.mid(0, 2), (QStringList{"INFO: before the warning", "WARNING: the warning"}));
        // The INFO line after it arrives without any further line pushing it out.
        QTRY_VERIFY_WITH_TIMEOUT(levels_and_texts(read_file(dir.filePath("tool.log"))).size() == 3, 30000);
        QCOMPARE(levels_and_texts(read_file(dir.filePath("tool.log"))),
                 (QStringList{"INFO: before the warning", "WARNING: the warning", "INFO: after the warning"}));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(levels_and_texts(read_file(dir.filePath("tool.log"))).size(), 3);
    }

    // The lines waiting in memory count towards the size at which the file is renamed.
    void lines_not_yet_written_count_towards_the_rename()
    {
        QTemporaryDir dir;
        const QByteArray before(1024 * 1024 - 20000, 'x');
        QVERIFY(write_file(dir.filePath("tool.log"), before));
        const ChildResult r =
            run_child(QCoreApplication::applicationFilePath(), {},
                      {QStringLiteral("%1=many").arg(kChild), "TONQUILL_LOG_FILE=tool.log"}, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        const QByteArray older = read_file(dir.filePath("tool.log.1"));
        QVERIFY(older.startsWith(before));
        const QStringList renamed = levels_and_texts(older.mid(before.size()));
        const QStringList current = levels_and_texts(read_file(dir.filePath("tool.log")));
        QVERIFY(!renamed.isEmpty());
        // Renamed once it reached 1 MiB, before the next line went in.
        const int last_line = older.size() - 1 - older.lastIndexOf('\n', older.size() - 2);
        QVERIFY2(older.size() >= 1024 * 1024 && older.size() - last_line < 1024 * 1024,
                 qPrintable(QString::number(older.size())));
        QCOMPARE(renamed.size() + current.size(), 5000);
        QCOMPARE(renamed.first(), QStringLiteral("INFO: line 1"));
        QCOMPARE(renamed.last(), QStringLiteral("INFO: line %1").arg(renamed.size()));
        QCOMPARE(current.first(), QStringLiteral("INFO: line %1").arg(renamed.size() + 1));
        QCOMPARE(current.last(), QStringLiteral("INFO: line 5000"));
    }

    // A WARNING or an ERROR line is in the file when the call that logged it returns, with the
    // lines before it.
    void a_warning_or_error_is_written_at_once_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("level");
        QTest::newRow("WARNING") << "level-warning" << "WARNING";
        QTest::newRow("ERROR") << "level-error" << "ERROR";
    }
    void a_warning_or_error_is_written_at_once()
    {
        QFETCH(QString, mode);
        QFETCH(QString, level);
        QTemporaryDir dir;
        const ChildResult r =
            run_child(QCoreApplication::applicationFilePath(), {},
                      {QStringLiteral("%1=%2").arg(kChild, mode), "TONQUILL_LOG_FILE=tool.log"}, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(levels_and_texts(r.out), (QStringList{"INFO: an info line", level + ": the line"}));
    }

    // An INFO line logged while nothing waits is written too, without a later line pushing it.
    void an_info_line_after_a_pause_is_written_soon()
    {
        QTemporaryDir dir;
        QProcess child;
        const QByteArray out = start_until(child, "idle", dir.path(), "logged\n");
        QVERIFY2(out.contains("logged\n"), out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(levels_and_texts(read_file(dir.filePath("tool.log"))).size() == 2, 30000);
        QCOMPARE(levels_and_texts(read_file(dir.filePath("tool.log"))),
                 (QStringList{"INFO: first", "INFO: after a pause"}));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
    }

    void every_line_is_on_disk_at_exit()
    {
        QTemporaryDir dir;
        const ChildResult r =
            run_child(QCoreApplication::applicationFilePath(), {},
                      {QStringLiteral("%1=many").arg(kChild), "TONQUILL_LOG_FILE=tool.log"}, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        const QStringList got = levels_and_texts(read_file(dir.filePath("tool.log")));
        QCOMPARE(got.size(), 5000);
        QCOMPARE(got.first(), QStringLiteral("INFO: line 1"));
        QCOMPARE(got.last(), QStringLiteral("INFO: line 5000"));
    }

    void no_log_file_unless_asked_for_here()
    {
        QTemporaryDir dir;
        const ChildResult r =
            run_child(QCoreApplication::applicationFilePath(), {}, {QStringLiteral("%1=1").arg(kChild)}, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(entries(dir.path()), QStringList());
        QCOMPARE(levels_and_texts(r.err), (QStringList{"INFO: first", "WARNING: second"}));
    }

    void a_log_file_that_can_not_be_opened_is_reported()
    {
        QTemporaryDir dir;
        const ChildResult r =
            run_child(QCoreApplication::applicationFilePath(), {},
                      {QStringLiteral("%1=1").arg(kChild), "TONQUILL_LOG_FILE=missing/tool.log"}, dir.path());
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        const QStringList got = levels_and_texts(r.err);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(0), "WARNING: Can not open the log file " + dir.filePath("missing/tool.log") +
                                ": No such file or directory");
        QCOMPARE(got.mid(1), (QStringList{"INFO: first", "WARNING: second"}));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChild))
        return child_main(qgetenv(kChild));
    if (qEnvironmentVariableIsSet(kSinkChild))
        return sink_child_main();
    QCoreApplication app(argc, argv);
    tst_log test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_log.moc"
