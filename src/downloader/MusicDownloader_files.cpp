// Saving one song of the song list: its audio file and its lyrics file.
#include "downloader/MusicDownloader.h"

#include "platform/filenames.h"
#include "platform/log.h"
#include "platform/whole_file.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSaveFile>

#include <memory>

namespace {

const QString kStartLine = QStringLiteral("Start download ");
const QString kEndLine = QStringLiteral("End download ");
const QString kFailureLine = QStringLiteral("anything wrong");
const QString kLrcStartLine = QStringLiteral("Start download lrc~~~");
const QString kLrcEndLine = QStringLiteral("End download lrc~~~");
const QString kLrcNotTextLine = QStringLiteral("Lyrics not saved, they are not text: ");
const QString kLrcFailureLine = QStringLiteral("Lyrics not saved: ");

// Refused on every system, so that no title or singer can lead outside the download folder.
bool name_part_allowed(const QString &part)
{
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) &&
           !part.contains(QChar(0));
}

QString song_label(const Song &song)
{
    return song.title + QStringLiteral(" - ") + song.author;
}

// The path of one of the song's files under `base` (the song's label, perhaps numbered), or
// nothing when its name is refused.
std::optional<QString> song_file_path(const QString &prefix, const Song &song, const QString &base,
                                      const QString &extension)
{
    if (!name_part_allowed(song.title) || !name_part_allowed(song.author))
        return std::nullopt;
    const QString name = base + extension;
    if (!file_name_accepted(name))
        return std::nullopt;
    return prefix + name;
}

// A song not saved is logged with its cause, so that the log tells what the console line
// does not.
void log_not_saved(const QString &what, const QString &label, const QString &reason)
{
    qWarning().noquote() << QStringLiteral("%1 not saved: %2 (%3)").arg(what, label, reason);
}

// A song file in the making: the bytes go to a temporary file beside the target as they come,
// and it replaces the target only in commit(), once complete, so a failure never leaves a partial
// file or damages an earlier copy. Dropped without commit(), it leaves the target as it was.
class PendingFile {
public:
    explicit PendingFile(const QString &path) : file_(path) {}

    // Unbuffered, so that a failed write is seen at once with the system's reason; a buffered
    // one would only fail in the flush inside commit(), which still replaces the target.
    bool open() { return file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool append(const char *data, qint64 size)
    {
        if (!write_all(file_, data, size))
            return false;
        size_ += size;
        return true;
    }
    qint64 size() const { return size_; }
    bool commit() { return file_.commit(); }
    QString error() const { return file_.errorString(); }

private:
    QSaveFile file_;
    qint64 size_ = 0;
};

bool is_text(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

bool is_false(const QVariant &value)
{
    return value.userType() == QMetaType::Bool && !value.toBool();
}

} // namespace

void MusicDownLoad::SetDownLoadPath(const QString &path)
{
    QMutexLocker lock(&songs_mutex);
    Download_path = path;
}

std::optional<int> MusicDownLoad::DownLoadMusic(int index)
{
    return DownLoadMusic(index, nullptr);
}

void MusicDownLoad::DownLoadLrc(int index)
{
    DownLoadLrc(index, nullptr);
}

QString MusicDownLoad::file_base_name(int index, const Song &song)
{
    if (base_names_.contains(index))
        return base_names_.value(index);
    // File names are compared as Windows does, without regard to case.
    const QString label = song_label(song);
    QString name = label;
    for (int n = 2; saved_names_.contains(name.toCaseFolded()); ++n)
        name = label + QStringLiteral(" (%1)").arg(n);
    return name;
}

std::optional<int> MusicDownLoad::DownLoadMusic(int index, QString *reason)
{
    QString unused;
    QString &why = reason ? *reason : unused;
    const std::optional<Song> song = song_at(index);
    if (!song) {
        why = QStringLiteral("the song is no longer in the song list");
        return -1;
    }
    const QString label = song_label(*song);
    if (!song->download_url.isValid() || song->download_url.isNull()) {
        why = QStringLiteral("the song has no audio link");
        log_not_saved(QStringLiteral("Song"), label, why);
        return -1;
    }
    if (!is_text(song->download_url)) {
        why = QStringLiteral("the audio link is not text");
        console_line(kFailureLine);
        log_not_saved(QStringLiteral("Song"), label, why);
        return -1;
    }
    QString prefix;
    {
        QMutexLocker lock(&songs_mutex);
        prefix = Download_path;
    }

    // The audio goes to its file as it arrives; the file is opened once the link answered 200.
    const QString base = file_base_name(index, *song);
    long status = 0;
    std::unique_ptr<PendingFile> file;
    QString file_failure;  // why the file side stopped the transfer
    HttpStream stream;
    stream.on_start = [&](long reply_status, const HttpHeaders &) {
        status = reply_status;
        if (status != 200)
            return false;
        console_line(kStartLine + label);
        const std::optional<QString> path = song_file_path(prefix, *song, base, QStringLiteral(".m4a"));
        if (!path) {
            file_failure = QStringLiteral("the file name \"%1.m4a\" is refused").arg(base);
            return false;
        }
        file = std::make_unique<PendingFile>(*path);
        if (!file->open()) {
            file_failure = QStringLiteral("the file could not be written: ") + file->error();
            file.reset();
            return false;
        }
        return true;
    };
    stream.on_data = [&](const char *data, size_t size) {
        if (file->append(data, qint64(size)))
            return true;
        file_failure = QStringLiteral("the file could not be written: ") + file->error();
        return false;
    };

    const HttpResponse reply = session().get_stream(song->download_url.toString(), {}, stream);
    if (status != 0 && status != 200) {
        why = QStringLiteral("the audio link answered with status %1").arg(status);
        log_not_saved(QStringLiteral("Song"), label, why);
        return std::nullopt;
    }
    if (!file_failure.isEmpty())
        why = file_failure;
    else if (!reply.ok)
        why = QStringLiteral("the audio could not be fetched: ") + reply.error;
    else if (!file || file->size() == 0)
        why = QStringLiteral("the audio link answered with no audio");  // the earlier copy is kept
    else if (!file->commit())
        why = QStringLiteral("the file could not be written: ") + file->error();
    if (!why.isEmpty()) {
        console_line(kFailureLine);
        log_not_saved(QStringLiteral("Song"), label, why);
        return -1;
    }
    saved_names_ << base.toCaseFolded();
    base_names_.insert(index, base);
    console_line(kEndLine + label);
    return 0;
}

bool MusicDownLoad::DownLoadLrc(int index, QString *reason)
{
    QString unused;
    QString &why = reason ? *reason : unused;
    const std::optional<Song> song = song_at(index);
    if (!song) {
        why = QStringLiteral("the song is no longer in the song list");
        return false;
    }
    if (is_false(song->lrc))
        return true;
    const QString label = song_label(*song);
    if (!is_text(song->lrc)) {
        why = QStringLiteral("the lyrics are not text");
        console_line(kLrcNotTextLine + label);
        log_not_saved(QStringLiteral("Lyrics"), label, why);
        return false;
    }
    QString prefix;
    {
        QMutexLocker lock(&songs_mutex);
        prefix = Download_path;
    }

    console_line(kLrcStartLine);
    QByteArray bytes = song->lrc.toString().toUtf8();
    bytes.replace("\n", "\r\n");
    const QString base = file_base_name(index, *song);
    const std::optional<QString> path = song_file_path(prefix, *song, base, QStringLiteral(".lrc"));
    const Status written = path ? write_whole_file(*path, bytes)
                                : Status::fail(FailureKind::Local, QStringLiteral("the file name is refused"));
    if (!written) {
        console_line(kLrcFailureLine + label + QStringLiteral(" (") + written.error + QStringLiteral(")"));
        why = QStringLiteral("the lyrics could not be written: ") + written.error;
        log_not_saved(QStringLiteral("Lyrics"), label, why);
        return false;
    }
    console_line(kLrcEndLine);
    return true;
}
