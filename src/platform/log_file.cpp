#include "platform/log_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 kRotateAt = 1024 * 1024;
// The longest an INFO line waits in memory: what a crash can lose.
constexpr int kFlushAfterMs = 100;

class Flusher : public QThread {
protected:
    void run() override;
};

struct Sink {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QString path;
    bool collecting = false;
    QByteArray collected;
    // Lines not yet written to the file, and since when the oldest of them waits.
    QByteArray pending;
    QElapsedTimer pending_since;
    QWaitCondition wake;
    bool stopping = false;
    std::unique_ptr<Flusher> flusher;
};

Sink &sink()
{
    static Sink s;
    return s;
}

std::unique_ptr<QFile> open_append(const QString &path, QString *error)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file->errorString();
        return nullptr;
    }
    return file;
}

// Called with the sink's mutex held.
void flush_pending(Sink &s)
{
    if (s.pending.isEmpty())
        return;
    // Unwritten lines are lost with the disk that refuses them; there is nowhere to report it.
    if (s.file) {
        s.file->write(s.pending);
        s.file->flush();
    }
    s.pending.clear();
}

// Called with the sink's mutex held.
void rotate(Sink &s)
{
    flush_pending(s);
    s.file.reset();
    const QString older = s.path + QStringLiteral(".1");
    QFile::remove(older);
    // When the rename fails (another process holds the file open), the lines still go on
    // into the same file.
    QFile::rename(s.path, older);
    s.file = open_append(s.path, nullptr);
}

void Flusher::run()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    while (!s.stopping) {
        if (s.pending.isEmpty()) {
            s.wake.wait(&s.mutex);
            continue;
        }
        const qint64 left = kFlushAfterMs - s.pending_since.elapsed();
        if (left <= 0)
            flush_pending(s);
        else
            s.wake.wait(&s.mutex, ulong(left));
    }
}

// At exit every line reaches the file, also on std::exit() from deep inside the program.
void stop_flusher()
{
    Sink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        s.stopping = true;
        s.wake.wakeAll();
    }
    if (s.flusher)
        s.flusher->wait();
    QMutexLocker lock(&s.mutex);
    flush_pending(s);
}

// Called with the sink's mutex held.
void start_flusher(Sink &s)
{
    if (s.flusher)
        return;
    s.flusher = std::make_unique<Flusher>();
    s.flusher->start();
    std::atexit(stop_flusher);
}

}  // namespace

bool open_log_file(const QString &path, QString *error)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    std::unique_ptr<QFile> file = open_append(path, error);
    if (!file)
        return false;
    flush_pending(s);
    s.file = std::move(file);
    s.path = path;
    if (s.file->size() >= kRotateAt)
        rotate(s);
    if (s.file && !s.collected.isEmpty()) {
        s.file->write(s.collected);
        s.file->flush();
    }
    s.collecting = false;
    s.collected.clear();
    if (s.file)
        start_flusher(s);
    return s.file != nullptr;
}

void write_log_file(const QByteArray &line, bool flush_now)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.collecting)
        s.collected += line;
    if (!s.file)
        return;
    if (s.file->size() + s.pending.size() >= kRotateAt) {
        rotate(s);
        if (!s.file)
            return;
    }
    if (s.pending.isEmpty()) {
        s.pending_since.start();
        s.wake.wakeAll();
    }
    s.pending += line;
    if (flush_now || s.stopping)
        flush_pending(s);
}

void collect_log_lines()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    s.collecting = true;
    s.collected.clear();
}

void drop_collected_log_lines()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    s.collecting = false;
    s.collected.clear();
}
