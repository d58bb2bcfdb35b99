#include "platform/log.h"

#include "platform/log_file.h"
#include "platform/settings.h"
#include "platform/text_cut.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

std::atomic<bool> g_configured{false};
QMutex g_write_mutex;

// Local date and time of the current instant in the log's form. The calendar part is made once
// per second: turning an instant into local time is costly (without TZ set glibc reads the
// time-zone file each time), and an update logs thousands of lines a second.
QString timestamp_now()
{
    static QMutex mutex;
    static qint64 cached_second = std::numeric_limits<qint64>::min();
    static QString cached_text;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    const int millis = int(now - second * 1000);
    QMutexLocker lock(&mutex);
    if (second != cached_second) {
        cached_text = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,"));
        cached_second = second;
    }
    QString stamp = cached_text;
    stamp += QLatin1Char(char('0' + millis / 100));
    stamp += QLatin1Char(char('0' + millis / 10 % 10));
    stamp += QLatin1Char(char('0' + millis % 10));
    return stamp;
}

const char *base_name(const char *path)
{
    if (!path)
        return "";
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

// Qt itself is built without the place of its messages: they are named by their category, or
// "qt" when they have none of their own.
const char *source_name(const QMessageLogContext &context)
{
    if (context.file && *context.file)
        return context.file;
    if (context.category && *context.category && std::strcmp(context.category, "default") != 0)
        return context.category;
    return "qt";
}

// One log line per line of the message, each with the prefix, so that every line of the log
// reads in its form. The message is cut first: a server's text may run to megabytes.
QByteArray log_lines(const QString &stamp, const QMessageLogContext &context, const char *level, const QString &message)
{
    const char *file = source_name(context);
    QStringList lines = cut_text(message, kLogTextLength).split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QByteArray bytes;
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        bytes += format_log_line(stamp, file, context.line, level, line).toUtf8() + '\n';
    }
    return bytes;
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *level = nullptr;
    switch (type) {
    case QtDebugMsg: return;  // below INFO
    case QtInfoMsg: level = "INFO"; break;
    case QtWarningMsg: level = "WARNING"; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = "ERROR"; break;
    }
    // A message raised while a line is written (by the file sink's Qt calls) is dropped
    // rather than waiting for the lock this thread already holds.
    thread_local bool writing = false;
    if (writing)
        return;
    const QString stamp = timestamp_now();
    const QByteArray bytes = log_lines(stamp, context, level, message);
    QMutexLocker lock(&g_write_mutex);
    writing = true;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    write_log_file(bytes, type != QtInfoMsg);
    writing = false;
}

}  // namespace

QString format_log_line(const QString &timestamp, const char *file, int line, const char *level, const QString &message)
{
    return timestamp + QStringLiteral("  ") + QString::fromUtf8(base_name(file)) + QStringLiteral("[line:") +
           QString::number(line) + QStringLiteral("]  ") + QLatin1String(level) + QStringLiteral(": ") + message;
}

void configure_log()
{
    bool expected = false;
    if (!g_configured.compare_exchange_strong(expected, true))
        return;
    qInstallMessageHandler(handler);
}

QString configure_log_file()
{
    collect_log_lines();
    const QString name = settings().log_file;
    if (name.isEmpty()) {
        drop_collected_log_lines();
        return QString();
    }
    const QString path = QDir::current().absoluteFilePath(name);
    QString error;
    if (open_log_file(path, &error))
        return QString();
    drop_collected_log_lines();
    const QString failure =
        QStringLiteral("Can not open the log file %1: %2").arg(QDir::toNativeSeparators(path), error);
    qWarning().noquote() << failure;
    return failure;
}

void console_line(const QString &text)
{
    console_line_utf8(text.toUtf8());
}

void console_line_utf8(const QByteArray &text)
{
    // One write with its line end, so that nothing else written to the same output can land
    // inside the line.
    const QByteArray line = text + '\n';
    QMutexLocker lock(&g_write_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void log_info(const QMessageLogger &at, const QString &text)
{
    at.info("%s", qUtf8Printable(text));
}

void log_warning(const QMessageLogger &at, const QString &text)
{
    at.warning("%s", qUtf8Printable(text));
}

void log_error(const QMessageLogger &at, const QString &text)
{
    at.critical("%s", qUtf8Printable(text));
}
