#include "capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A std::mutex, unlike QMutex, is visible to ThreadSanitizer; messages arrive from any thread.
std::mutex g_mutex;
QList<LogCapture::Entry> g_entries;
QtMessageHandler g_previous = nullptr;
int g_depth = 0;

void capture_handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        QString file = QString::fromUtf8(context.file ? context.file : "");
        file = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        g_entries.append({type, file, context.line, message});
    }
    if (g_previous)
        g_previous(type, context, message);
}

const char *level_name(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg: return "INFO";
    case QtWarningMsg: return "WARNING";
    case QtCriticalMsg:
    case QtFatalMsg: return "ERROR";
    default: return "DEBUG";
    }
}

}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.clear();
    if (g_depth++ == 0)
        g_previous = qInstallMessageHandler(capture_handler);
}

LogCapture::~LogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_depth == 0)
        qInstallMessageHandler(g_previous);
}

QList<LogCapture::Entry> LogCapture::entries() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_entries;
}

QStringList LogCapture::messages() const
{
    QStringList out;
    for (const auto &e : entries())
        if (e.type != QtDebugMsg)
            out << e.message;
    return out;
}

QStringList LogCapture::messages(QtMsgType type) const
{
    QStringList out;
    for (const auto &e : entries())
        if (e.type == type)
            out << e.message;
    return out;
}

QStringList LogCapture::lines() const
{
    QStringList out;
    for (const auto &e : entries())
        if (e.type != QtDebugMsg)
            out << QString::fromLatin1(level_name(e.type)) + QStringLiteral(": ") + e.message;
    return out;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.clear();
}

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/tonquill-stdout-XXXXXX"));
    tmp.setAutoRemove(false);
    tmp.open();
    path_ = tmp.fileName();
    tmp.close();
    saved_fd_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_TRUNC);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    ::dup2(saved_fd_, STDOUT_FILENO);
    ::close(saved_fd_);
    // QtTest writes a failure to standard output too: a failing test's capture holds it, so the
    // capture is shown rather than lost.
    if (QTest::currentTestFailed()) {
        QFile f(path_);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray captured = f.readAll();
            std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
            std::fflush(stdout);
        }
    }
    QFile::remove(path_);
}

QByteArray StdoutCapture::bytes()
{
    std::fflush(stdout);
    QFile f(path_);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList StdoutCapture::lines()
{
    QStringList out = QString::fromUtf8(bytes()).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QByteArray ChildResult::output() const
{
    // A failure message holds about 1,000 bytes, so the status comes first and then the end of
    // the output, where a child says why it stopped.
    QByteArray status = !finished ? "not finished: killed at the deadline, or never started"
                        : crashed ? "crashed"
                                  : "exit code " + QByteArray::number(exit_code);
    const QByteArray text = out + err;
    const int kept = 640;
    if (text.size() <= kept)
        return status + "\n" + text;
    return status + "; the last " + QByteArray::number(kept) + " of " + QByteArray::number(text.size()) +
           " bytes of its output:\n" + text.right(kept);
}

ChildResult run_child(const QString &program, const QStringList &args, const QStringList &env, const QString &workdir,
                      int deadline_ms)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env) {
        const int eq = kv.indexOf(QLatin1Char('='));
        e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    return run_process(program, args, e, workdir, deadline_ms);
}

ChildResult run_process(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                        const QString &workdir, int deadline_ms)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workdir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    ChildResult r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    r.finished = p.waitForFinished(deadline_ms);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exit_code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString built_program(const QString &name)
{
    QByteArray dir = qgetenv("TONQUILL_TEST_BINARY_DIR");
#ifdef TONQUILL_TEST_BINARY_DIR
    if (dir.isEmpty())
        dir = TONQUILL_TEST_BINARY_DIR;
#endif
    return QDir(QString::fromLocal8Bit(dir)).absoluteFilePath(name);
}
