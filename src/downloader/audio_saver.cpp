#include "downloader/audio_saver.h"

#include "downloader/audio_tagger.h"
#include "downloader/lazy_session.h"
#include "downloader/name_deduplicator.h"
#include "downloader/pending_file.h"
#include "downloader/song_files.h"
#include "downloader/song_output.h"
#include "platform/whole_file.h"

#include <QTemporaryFile>

namespace {

const QString kStartLine = QStringLiteral("Start download ");
const QString kEndLine = QStringLiteral("End download ");
const QString kFailureLine = QStringLiteral("anything wrong");
const QString kNoNameReason = QStringLiteral("the title and singer leave no file name");

// A refusal this short is read to its end to keep its connection; a longer one costs more to
// read than a new connection.
constexpr qint64 kDrainLimit = 64 * 1024;

// The announced length, or -1 when none (or one that cannot be read) is announced.
qint64 announced_length(const HttpHeaders &headers)
{
    QByteArray value;
    for (const auto &h : headers)
        if (h.first.toLower() == "content-length")
            value = h.second;
    bool ok = false;
    const qint64 length = value.trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

}  // namespace

FetchedAudio::FetchedAudio() = default;
FetchedAudio::~FetchedAudio() = default;
FetchedAudio::FetchedAudio(FetchedAudio &&) noexcept = default;
FetchedAudio &FetchedAudio::operator=(FetchedAudio &&) noexcept = default;

std::optional<int> AudioSaver::save(const QString &prefix, int index, const Song &song, bool tagging, QString &why)
{
    SongOutput out;
    const QString base = names_.base_name(index, song);
    FetchedAudio fetched = fetch(prefix, base, song, tagging, out);
    const std::optional<int> answer = finish(fetched, out, why);
    if (answer == std::optional<int>(0))
        names_.saved(index, base);
    return answer;
}

FetchedAudio AudioSaver::fetch(const QString &prefix, const QString &base, const Song &song, bool tagging,
                               SongOutput &out, std::atomic<qint64> *received_so_far)
{
    FetchedAudio fetched;
    fetched.label = song_label(song);
    const QString &label = fetched.label;
    if (!song.download_url.isValid() || song.download_url.isNull()) {
        fetched.why = QStringLiteral("the song has no audio link");
        log_not_saved(out, SONG_HERE, QStringLiteral("Song"), label, fetched.why);
        return fetched;
    }
    if (!is_text(song.download_url)) {
        fetched.why = QStringLiteral("the audio link is not text");
        out.console(kFailureLine);
        log_not_saved(out, SONG_HERE, QStringLiteral("Song"), label, fetched.why);
        return fetched;
    }

    // The audio goes to its file as it arrives; the file is opened once the link answered 200.
    // With tagging on it goes to a scratch file first, where TagLib can read it.
    long status = 0;
    qint64 received = 0;
    qint64 drained = 0;
    std::unique_ptr<PendingFile> file;
    std::unique_ptr<QTemporaryFile> untagged;
    QString file_failure;  // why the file side stopped the transfer
    HttpStream stream;
    stream.on_start = [&](long reply_status, const HttpHeaders &headers) {
        status = reply_status;
        if (status != 200) {
            const qint64 length = announced_length(headers);
            return length >= 0 && length <= kDrainLimit;
        }
        out.console(kStartLine + label);
        const std::optional<QString> path = song_file_path(prefix, base, QStringLiteral(".m4a"));
        if (!path) {
            file_failure =
                base.isEmpty() ? kNoNameReason : QStringLiteral("the file name \"%1.m4a\" is refused").arg(base);
            return false;
        }
        file = std::make_unique<PendingFile>(*path);
        if (!file->open()) {
            file_failure = QStringLiteral("the file could not be written: ") + file->error();
            file.reset();
            return false;
        }
        if (tagging)
            untagged = tagger_.untagged_file(*path, song, out);
        return true;
    };
    stream.on_data = [&](const char *data, size_t size) {
        if (status != 200) {
            drained += qint64(size);
            return drained <= kDrainLimit;
        }
        received += qint64(size);
        if (received_so_far)
            received_so_far->store(received, std::memory_order_relaxed);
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

    const HttpResponse reply = session_.get().get_stream(song.download_url.toString(), {}, stream, HttpPlain::Allowed);
    const Status got = http_status(reply,
                                   {QStringLiteral("the audio could not be fetched: "),
                                    QStringLiteral("the audio link answered with status ")},
                                   HttpWanted::StreamedReply);
    if (got.kind == FailureKind::Status) {
        fetched.answer = std::nullopt;
        fetched.why = got.error;
        log_not_saved(out, SONG_HERE, QStringLiteral("Song"), label, fetched.why);
        return fetched;
    }
    QString &why = fetched.why;
    if (!file_failure.isEmpty())
        why = file_failure;
    else if (!got)
        why = got.error;
    else if (!file || received == 0)
        why = QStringLiteral("the audio link answered with no audio");  // the earlier copy is kept
    else if (untagged && !tagger_.append_tagged(song, *untagged, *file, out))
        why = QStringLiteral("the file could not be written: ") + file->error();
    if (!why.isEmpty()) {
        file.reset();
        out.console(kFailureLine);
        log_not_saved(out, SONG_HERE, QStringLiteral("Song"), label, why);
        return fetched;
    }
    fetched.file = std::move(file);
    return fetched;
}

std::optional<int> AudioSaver::finish(FetchedAudio &fetched, SongOutput &out, QString &why)
{
    if (!fetched.complete()) {
        why = fetched.why;
        return fetched.answer;
    }
    const std::unique_ptr<PendingFile> file = std::move(fetched.file);
    if (!file->commit()) {
        why = QStringLiteral("the file could not be written: ") + file->error();
        out.console(kFailureLine);
        log_not_saved(out, SONG_HERE, QStringLiteral("Song"), fetched.label, why);
        return -1;
    }
    out.console(kEndLine + fetched.label);
    return 0;
}
