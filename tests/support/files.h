#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A file's bytes, or "<no file>" when it cannot be read, so that a comparison shows why.
QByteArray read_file(const QString &path);

// Writes `bytes` as the whole file; false when that failed.
bool write_file(const QString &path, const QByteArray &bytes);

// `size` bytes of a fixed pattern that repeats only every 256 bytes, as a package's body.
QByteArray patterned_bytes(int size);

// `size` bytes of every value, CR and LF included, in an order fixed by `seed` that a text
// conversion would disturb, as a song's audio.
QByteArray seeded_bytes(int size, quint32 seed);

// The names in `dir` (hidden ones too), sorted.
QStringList entries(const QString &dir);

// Every file and folder below `root` as a relative path, sorted.
QStringList entries_below(const QString &root);

// A file-size limit on this process while it lives, once set(): a write past it fails half way
// with "File too large", as a write to a full disk fails with "No space left on device".
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) : bytes_(bytes) {}
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set();

private:
    qint64 bytes_;
    quint64 saved_ = 0;
    bool active_ = false;
    void (*previous_handler_)(int) = nullptr;
};

// A new empty folder that is the working directory while this lives; the earlier working
// directory is restored and the folder removed at the end.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory();
    ~TemporaryWorkingDirectory();
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory &) = delete;
    TemporaryWorkingDirectory &operator=(const TemporaryWorkingDirectory &) = delete;

    bool isValid() const { return valid_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }

private:
    QString previous_;
    QTemporaryDir dir_;
    bool valid_ = false;
};
