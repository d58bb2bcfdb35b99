#include "downloader/audio_saver.h"

#include "downloader/audio_tagger.h"
#include "downloader/lazy_session.h"
#include "downloader/name_deduplicator.h"
#include "downloader/pending_file.h"
#include "downloader/song_files.h"
#include "platform/log.h"
#include "platform/whole_file.h"

#include <QTemporaryFile>

#include <memory>

namespace {

const QString kStartLine = QStringLiteral("Start download ");
const QString kEndLine = QStringLiteral("End download ");
const QString kFailureLine = QStringLiteral("anything wrong");
const QString kNoNameReason = QStringLiteral("the title and singer leave no file name");

}  // namespace

std::optional<int> AudioSaver::save(const QString &prefix, int index, const Song &song, bool tagging, QString &why)
{
    const QString label = song_label(song);
    if (!song.download_url.isValid() || song.download_url.isNull()) {
        why = QStringLiteral("the song has no audio link");
        log_not_saved(HERE, QStringLiteral("Song"), label, why);
        return -1;
    }
    if (!is_text(song.download_url)) {
        why = QStringLiteral("the audio link is not text");
        console_line(kFailureLine);
        log_not_saved(HERE, QStringLiteral("Song"), label, why);
        return -1;
    }

    // The audio goes to its file as it arrives; the file is opened once the link answered 200.
    // With tagging on it goes to a scratch file first, where TagLib can read it.
    const QString base = names_.base_name(index, song);
    qint64 received = 0;
    std::unique_ptr<PendingFile> file;
    std::unique_ptr<QTemporaryFile> untagged;
    QString file_failure;  // why the file side stopped the transfer
    HttpStream stream;
    stream.on_start = [&](long status, const HttpHeaders &) {
        if (status != 200)
            return false;
        console_line(kStartLine + label);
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
            untagged = tagger_.untagged_file(*path, song);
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

    const HttpResponse reply = session_.get().get_stream(song.download_url.toString(), {}, stream, HttpPlain::Allowed);
    const Status fetched = http_status(reply,
                                       {QStringLiteral("the audio could not be fetched: "),
                                        QStringLiteral("the audio link answered with status ")},
                                       HttpWanted::StreamedReply);
    if (fetched.kind == FailureKind::Status) {
        why = fetched.error;
        log_not_saved(HERE, QStringLiteral("Song"), label, why);
        return std::nullopt;
    }
    if (!file_failure.isEmpty())
        why = file_failure;
    else if (!fetched)
        why = fetched.error;
    else if (!file || received == 0)
        why = QStringLiteral("the audio link answered with no audio");  // the earlier copy is kept
    else if (untagged && !tagger_.append_tagged(song, *untagged, *file))
        why = QStringLiteral("the file could not be written: ") + file->error();
    else if (!file->commit())
        why = QStringLiteral("the file could not be written: ") + file->error();
    if (!why.isEmpty()) {
        console_line(kFailureLine);
        log_not_saved(HERE, QStringLiteral("Song"), label, why);
        return -1;
    }
    names_.saved(index, base);
    console_line(kEndLine + label);
    return 0;
}
