#include "platform/log.h"

#include "platform/log_file.h"
#include "platform/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QMutex>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_configured{false};
QMutex g_write_mutex;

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

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *level = nullptr;
    switch (type) {
    case QtDebugMsg:
        return;  // below INFO
    case QtInfoMsg:
        level = "INFO";
        break;
    case QtWarningMsg:
        level = "WARNING";
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        level = "ERROR";
        break;
    }
    // A message raised while a line is written (by the file sink's Qt calls) is dropped
    // rather than waiting for the lock this thread already holds.
    thread_local bool writing = false;
    if (writing)
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    const QByteArray bytes =
        format_log_line(stamp, context.file, context.line, level, message).toUtf8() + '\n';
    QMutexLocker lock(&g_write_mutex);
    writing = true;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    write_log_file(bytes);
    writing = false;
}

} // namespace

QString format_log_line(const QString &timestamp, const char *file, int line, const char *level,
                        const QString &message)
{
    return timestamp + QStringLiteral("  ") + QString::fromUtf8(base_name(file)) +
           QStringLiteral("[line:") + QString::number(line) + QStringLiteral("]  ") +
           QLatin1String(level) + QStringLiteral(": ") + message;
}

void configure_log()
{
    bool expected = false;
    if (!g_configured.compare_exchange_strong(expected, true))
        return;
    qInstallMessageHandler(handler);
}

void configure_log_file()
{
    collect_log_lines();
    const QString name = settings().log_file;
    if (name.isEmpty()) {
        drop_collected_log_lines();
        return;
    }
    const QString path = QDir::current().absoluteFilePath(name);
    QString error;
    if (!open_log_file(path, &error)) {
        drop_collected_log_lines();
        qWarning().noquote() << QStringLiteral("Can not open the log file %1: %2").arg(QDir::toNativeSeparators(path), error);
    }
}

void console_line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    QMutexLocker lock(&g_write_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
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
