#include "downloader/audio_tagger.h"

#include "downloader/lazy_session.h"
#include "downloader/pending_file.h"
#include "downloader/scratch_files.h"
#include "downloader/song_files.h"
#include "downloader/song_output.h"
#include "platform/song_tags.h"
#include "platform/whole_file.h"

#include <QDebug>
#include <QFileInfo>

#include <functional>

namespace {

// Covers are small; a larger reply is not a cover.
constexpr qint64 kCoverLimit = 16 * 1024 * 1024;
constexpr qint64 kCopyPiece = 1024 * 1024;

void log_untagged(SongOutput &out, const Song &song, const QString &reason)
{
    out.warning(SONG_HERE, QStringLiteral("Song saved without tags: %1 (%2)").arg(song_label(song), reason));
}

// A file TagLib can work on, beside the song's file so that nothing crosses a drive.
std::unique_ptr<QTemporaryFile> scratch_file(const QString &song_path)
{
    auto file = std::make_unique<QTemporaryFile>(scratch_file_template(QFileInfo(song_path).absolutePath()));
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

std::unique_ptr<QTemporaryFile> AudioTagger::untagged_file(const QString &song_path, const Song &song, SongOutput &out)
{
    std::unique_ptr<QTemporaryFile> file = scratch_file(song_path);
    if (!file)
        log_untagged(out, song, QStringLiteral("no temporary file for the tags"));
    return file;
}

bool AudioTagger::append_tagged(const Song &song, QTemporaryFile &untagged, PendingFile &to, SongOutput &out)
{
    const std::unique_ptr<QTemporaryFile> tagged = tagged_copy(song, untagged, out);
    return copy_bytes(tagged ? *tagged : untagged,
                      [&to](const char *data, qint64 size) { return to.append(data, size); });
}

std::unique_ptr<QTemporaryFile> AudioTagger::tagged_copy(const Song &song, QTemporaryFile &untagged, SongOutput &out)
{
    const auto untagged_because = [&](const QString &reason) {
        log_untagged(out, song, reason);
        return std::unique_ptr<QTemporaryFile>();
    };

    const Result<QByteArray> cover = fetch_cover(session_.get(), song.pic_url);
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
