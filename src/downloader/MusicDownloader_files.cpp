// Saving one song of the song list: its audio file and its lyrics file.
#include "downloader/MusicDownloader.h"

#include "platform/filenames.h"
#include "platform/log.h"
#include "platform/whole_file.h"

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

// The path of one of the song's files, or nothing when its name is refused.
std::optional<QString> song_file_path(const QString &prefix, const Song &song, const QString &extension)
{
    if (!name_part_allowed(song.title) || !name_part_allowed(song.author))
        return std::nullopt;
    const QString name = song_label(song) + extension;
    if (!file_name_accepted(name))
        return std::nullopt;
    return prefix + name;
}

// A song file in the making: the bytes go to a temporary file beside the target as they come,
// and it replaces the target only in commit(), once complete, so a failure never leaves a partial
// file or damages an earlier copy. Dropped without commit(), it leaves the target as it was.
class PendingFile {
public:
    explicit PendingFile(const QString &path) : file_(path) {}

    bool open() { return file_.open(QIODevice::WriteOnly); }
    bool append(const char *data, qint64 size)
    {
        if (file_.write(data, size) != size)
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
    const std::optional<Song> song = song_at(index);
    if (!song || !is_text(song->download_url))
        return -1;
    QString prefix;
    {
        QMutexLocker lock(&songs_mutex);
        prefix = Download_path;
    }

    // The audio goes to its file as it arrives; the file is opened once the link answered 200.
    const QString label = song_label(*song);
    long status = 0;
    std::unique_ptr<PendingFile> file;
    HttpStream stream;
    stream.on_start = [&](long reply_status, const HttpHeaders &) {
        status = reply_status;
        if (status != 200)
            return false;
        console_line(kStartLine + label);
        const std::optional<QString> path = song_file_path(prefix, *song, QStringLiteral(".m4a"));
        if (!path)
            return false;
        file = std::make_unique<PendingFile>(*path);
        if (!file->open()) {
            file.reset();
            return false;
        }
        return true;
    };
    stream.on_data = [&](const char *data, size_t size) { return file->append(data, qint64(size)); };

    const HttpResponse reply = session_->get_stream(song->download_url.toString(), {}, stream);
    if (status != 0 && status != 200)
        return std::nullopt;
    // An empty reply is no audio: the earlier copy, if any, is kept.
    if (!reply.ok || !file || file->size() == 0 || !file->commit()) {
        console_line(kFailureLine);
        return -1;
    }
    console_line(kEndLine + label);
    return 0;
}

void MusicDownLoad::DownLoadLrc(int index)
{
    const std::optional<Song> song = song_at(index);
    if (!song || is_false(song->lrc))
        return;
    const QString label = song_label(*song);
    if (!is_text(song->lrc)) {
        console_line(kLrcNotTextLine + label);
        return;
    }
    QString prefix;
    {
        QMutexLocker lock(&songs_mutex);
        prefix = Download_path;
    }

    console_line(kLrcStartLine);
    QByteArray bytes = song->lrc.toString().toUtf8();
    bytes.replace("\n", "\r\n");
    const std::optional<QString> path = song_file_path(prefix, *song, QStringLiteral(".lrc"));
    const Status written = path ? write_whole_file(*path, bytes)
                                : Status::fail(FailureKind::Local, QStringLiteral("the file name is refused"));
    if (!written) {
        console_line(kLrcFailureLine + label + QStringLiteral(" (") + written.error + QStringLiteral(")"));
        return;
    }
    console_line(kLrcEndLine);
}
