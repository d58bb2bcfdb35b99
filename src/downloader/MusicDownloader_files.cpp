// Saving one song of the song list: its audio file and its lyrics file.
#include "downloader/MusicDownloader.h"

#include "platform/filenames.h"
#include "platform/log.h"
#include "platform/song_tags.h"
#include "platform/whole_file.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTemporaryFile>

#include <functional>
#include <memory>

namespace {

const QString kStartLine = QStringLiteral("Start download ");
const QString kEndLine = QStringLiteral("End download ");
const QString kFailureLine = QStringLiteral("anything wrong");
const QString kLrcStartLine = QStringLiteral("Start download lrc~~~");
const QString kLrcEndLine = QStringLiteral("End download lrc~~~");
const QString kLrcNotTextLine = QStringLiteral("Lyrics not saved, they are not text: ");
const QString kLrcFailureLine = QStringLiteral("Lyrics not saved: ");

// Covers are small; a larger reply is not a cover.
constexpr qint64 kCoverLimit = 16 * 1024 * 1024;
constexpr qint64 kCopyPiece = 1024 * 1024;
constexpr qint64 kWritePiece = 1024 * 1024;

// Refused on every system, so that no title or singer can lead outside the download folder.
bool name_part_allowed(const QString &part)
{
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) && !part.contains(QChar(0));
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
// The bytes are gathered into pieces of kWritePiece before they are written, so that a song is a
// few large writes, not one per arriving chunk; the file itself is unbuffered, so that each write
// that fails (a full disk) is seen at once with the system's reason, and commit() writes the rest
// before the rename and renames nothing when that fails.
class PendingFile {
public:
    explicit PendingFile(const QString &path) : file_(path) {}

    bool open()
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        pending_.reserve(int(kWritePiece));
        return true;
    }
    bool append(const char *data, qint64 size)
    {
        size_ += size;
        if (pending_.size() + size < kWritePiece) {
            pending_.append(data, int(size));
            return true;
        }
        if (!write_pending())
            return false;
        if (size >= kWritePiece)
            return write_all(file_, data, size);
        pending_.append(data, int(size));
        return true;
    }
    qint64 size() const { return size_; }
    bool commit() { return write_pending() && file_.commit(); }
    QString error() const { return file_.errorString(); }

private:
    bool write_pending()
    {
        const bool written = write_all(file_, pending_.constData(), pending_.size());
        pending_.resize(0);
        return written;
    }

    QSaveFile file_;
    QByteArray pending_;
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

// A song saved without its tags is still saved: a warning says why.
void log_untagged(const QString &label, const QString &reason)
{
    qWarning().noquote() << QStringLiteral("Song saved without tags: %1 (%2)").arg(label, reason);
}

// A file TagLib can work on, beside the song's file so that nothing crosses a drive.
std::unique_ptr<QTemporaryFile> scratch_file(const QString &song_path)
{
    auto file = std::make_unique<QTemporaryFile>(
        QDir(QFileInfo(song_path).absolutePath()).filePath(QStringLiteral(".tonquill-XXXXXX.m4a")));
    if (!file->open())
        return nullptr;
    return file;
}

// Hands every byte of `from`, from its start, to `sink` in pieces.
bool copy_bytes(QFile &from, const std::function<bool(const char *, qint64)> &sink)
{
    if (!from.flush() || !from.seek(0))
        return false;
    while (!from.atEnd()) {
        const QByteArray piece = from.read(kCopyPiece);
        if (piece.isEmpty() || !sink(piece.constData(), piece.size()))
            return false;
    }
    return from.error() == QFileDevice::NoError;
}

// The song's cover, fetched through `session`; empty without a failure when the song has no
// cover link.
Result<QByteArray> fetch_cover(HttpSession &session, const QVariant &link)
{
    if (!is_text(link) || link.toString().isEmpty())
        return Result<QByteArray>::ok(QByteArray());
    QByteArray bytes;
    bool too_large = false;
    HttpStream stream;
    stream.on_start = [](long status, const HttpHeaders &) { return status == 200; };
    stream.on_data = [&](const char *data, size_t size) {
        if (bytes.size() + qint64(size) > kCoverLimit) {
            too_large = true;
            return false;
        }
        bytes.append(data, int(size));
        return true;
    };
    const HttpResponse reply = session.get_stream(link.toString(), {}, stream, HttpPlain::Allowed);
    if (too_large)
        return Result<QByteArray>::fail(FailureKind::Unreadable, QStringLiteral("the cover is larger than 16 MiB"));
    const Status fetched = http_status(reply,
                                       {QStringLiteral("the cover could not be fetched: "),
                                        QStringLiteral("the cover could not be fetched: status ")},
                                       HttpWanted::StreamedReply);
    if (!fetched)
        return Result<QByteArray>::fail_from(fetched);
    return Result<QByteArray>::ok(bytes);
}

}  // namespace

// A tagged copy of the complete audio in `untagged`, or nothing, with a warning naming the
// cause; the song is saved either way. TagLib works on the copy, so a failure part way through
// leaves the untagged bytes as they came.
std::unique_ptr<QTemporaryFile> MusicDownLoad::tagged_copy(const Song &song, QTemporaryFile &untagged)
{
    const auto untagged_because = [&](const QString &reason) {
        log_untagged(song_label(song), reason);
        return std::unique_ptr<QTemporaryFile>();
    };

    const Result<QByteArray> cover = fetch_cover(session(), song.pic_url);
    if (!cover)
        return untagged_because(cover.error);

    std::unique_ptr<QTemporaryFile> copy = scratch_file(untagged.fileName());
    if (!copy)
        return untagged_because(QStringLiteral("no temporary file for the tags"));
    QTemporaryFile &to = *copy;
    if (!copy_bytes(untagged, [&to](const char *data, qint64 size) { return write_all(to, data, size); }) ||
        !copy->flush())
        return untagged_because(QStringLiteral("the temporary file failed: ") + copy->errorString());
    copy->close();

    SongTags tags{song.title, song.author, std::nullopt, *cover};
    if (is_text(song.lrc))
        tags.lyrics = song.lrc.toString();
    const Status written = write_mp4_tags(copy->fileName(), tags);
    if (!written)
        return untagged_because(written.error);
    if (!copy->open())
        return untagged_because(QStringLiteral("the temporary file failed: ") + copy->errorString());
    return copy;
}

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
    // With tagging on it goes to a scratch file first, where TagLib can read it.
    const QString base = file_base_name(index, *song);
    const bool tagging = TagSongs();
    qint64 received = 0;
    std::unique_ptr<PendingFile> file;
    std::unique_ptr<QTemporaryFile> untagged;
    QString file_failure;  // why the file side stopped the transfer
    HttpStream stream;
    stream.on_start = [&](long status, const HttpHeaders &) {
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
        if (tagging) {
            untagged = scratch_file(*path);
            if (!untagged)
                log_untagged(label, QStringLiteral("no temporary file for the tags"));
        }
        return true;
    };
    stream.on_data = [&](const char *data, size_t size) {
        received += qint64(size);
        if (untagged) {
            if (write_all(*untagged, data, qint64(size)))
                return true;
            file_failure = QStringLiteral("the file could not be written: ") + untagged->errorString();
            return false;
        }
        if (file->append(data, qint64(size)))
            return true;
        file_failure = QStringLiteral("the file could not be written: ") + file->error();
        return false;
    };

    const HttpResponse reply = session().get_stream(song->download_url.toString(), {}, stream, HttpPlain::Allowed);
    const Status fetched = http_status(reply,
                                       {QStringLiteral("the audio could not be fetched: "),
                                        QStringLiteral("the audio link answered with status ")},
                                       HttpWanted::StreamedReply);
    if (fetched.kind == FailureKind::Status) {
        why = fetched.error;
        log_not_saved(QStringLiteral("Song"), label, why);
        return std::nullopt;
    }
    // The tagged copy, or the audio as it came, goes into the song's file.
    const auto install_audio = [&]() {
        const std::unique_ptr<QTemporaryFile> tagged = tagged_copy(*song, *untagged);
        PendingFile &to = *file;
        return copy_bytes(tagged ? *tagged : *untagged,
                          [&to](const char *data, qint64 size) { return to.append(data, size); });
    };
    if (!file_failure.isEmpty())
        why = file_failure;
    else if (!fetched)
        why = fetched.error;
    else if (!file || received == 0)
        why = QStringLiteral("the audio link answered with no audio");  // the earlier copy is kept
    else if (untagged && !install_audio())
        why = QStringLiteral("the file could not be written: ") + file->error();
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
