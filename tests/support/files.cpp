#include "files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <csignal>

#include <sys/resource.h>

bool FileSizeLimit::set()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    saved_ = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes_);
    // The signal would end the process; ignored, the write answers EFBIG.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    return active_;
}

FileSizeLimit::~FileSizeLimit()
{
    if (active_) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(saved_);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (previous_handler_ && previous_handler_ != SIG_ERR)
        std::signal(SIGXFSZ, previous_handler_);
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<no file>");
    return f.readAll();
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

QStringList entries_below(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

TemporaryWorkingDirectory::TemporaryWorkingDirectory() : previous_(QDir::currentPath())
{
    valid_ = dir_.isValid() && QDir::setCurrent(dir_.path());
}

TemporaryWorkingDirectory::~TemporaryWorkingDirectory()
{
    QDir::setCurrent(previous_);
}

QByteArray patterned_bytes(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + 7) & 0xFF);
    return b;
}

QByteArray seeded_bytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}
