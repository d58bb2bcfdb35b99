#include "downloader/lyrics_writer.h"

#include "downloader/name_deduplicator.h"
#include "downloader/song_files.h"
#include "platform/log.h"
#include "platform/whole_file.h"

namespace {

const QString kLrcStartLine = QStringLiteral("Start download lrc~~~");
const QString kLrcEndLine = QStringLiteral("End download lrc~~~");
const QString kLrcNotTextLine = QStringLiteral("Lyrics not saved, they are not text: ");
const QString kLrcFailureLine = QStringLiteral("Lyrics not saved: ");

}  // namespace

bool LyricsWriter::write(const QString &prefix, int index, const Song &song, QString &why)
{
    if (is_false(song.lrc))
        return true;
    const QString label = song_label(song);
    if (!is_text(song.lrc)) {
        why = QStringLiteral("the lyrics are not text");
        console_line(kLrcNotTextLine + label);
        log_not_saved(HERE, QStringLiteral("Lyrics"), label, why);
        return false;
    }

    console_line(kLrcStartLine);
    QByteArray bytes = song.lrc.toString().toUtf8();
    bytes.replace("\n", "\r\n");
    const QString base = names_.base_name(index, song);
    const std::optional<QString> path = song_file_path(prefix, base, QStringLiteral(".lrc"));
    const Status written = path ? write_whole_file(*path, bytes)
                                : Status::fail(FailureKind::Local, QStringLiteral("the file name is refused"));
    if (!written) {
        console_line(kLrcFailureLine + label + QStringLiteral(" (") + written.error + QStringLiteral(")"));
        why = QStringLiteral("the lyrics could not be written: ") + written.error;
        log_not_saved(HERE, QStringLiteral("Lyrics"), label, why);
        return false;
    }
    console_line(kLrcEndLine);
    return true;
}
