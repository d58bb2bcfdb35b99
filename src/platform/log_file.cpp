#include "platform/log_file.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

constexpr qint64 kRotateAt = 1024 * 1024;

struct Sink {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QString path;
    bool collecting = false;
    QByteArray collected;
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
void rotate(Sink &s)
{
    s.file.reset();
    const QString older = s.path + QStringLiteral(".1");
    QFile::remove(older);
    // When the rename fails (another process holds the file open), the lines still go on
    // into the same file.
    QFile::rename(s.path, older);
    s.file = open_append(s.path, nullptr);
}

}  // namespace

bool open_log_file(const QString &path, QString *error)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    std::unique_ptr<QFile> file = open_append(path, error);
    if (!file)
        return false;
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
    return s.file != nullptr;
}

void write_log_file(const QByteArray &line)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.collecting)
        s.collected += line;
    if (!s.file)
        return;
    if (s.file->size() >= kRotateAt) {
        rotate(s);
        if (!s.file)
            return;
    }
    // Unwritten lines are lost with the disk that refuses them; there is nowhere to report it.
    s.file->write(line);
    s.file->flush();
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
