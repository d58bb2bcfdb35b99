#pragma once

#include "downloader/song_list.h"
#include "downloader/song_output.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

// What the audio saver and the lyrics writer share: the names of a song's files and the kinds
// of the song list's values.

// "title - singer", the name of the song's files before numbering and extension.
QString song_label(const Song &song);

// The song's label as the base of its file names, with the characters that a file system
// refuses replaced (so no title or singer leads outside the download folder), cut to fit, the
// same on every system; empty when its title and singer leave nothing to name a file by.
QString song_file_base(const Song &song);

// The path of one of the song's files: `prefix`, `base` (its file base, perhaps numbered) and
// `extension`; nothing when `base` is empty or the file system refuses the name.
std::optional<QString> song_file_path(const QString &prefix, const QString &base, const QString &extension);

// A song not saved is logged at `at` with its cause, so that the log tells what the console
// line does not. `what` is "Song" or "Lyrics".
void log_not_saved(const QMessageLogger &at, const QString &what, const QString &label, const QString &reason);
// The same through a song's output (song_output.h).
void log_not_saved(SongOutput &out, const LogPlace &at, const QString &what, const QString &label,
                   const QString &reason);

bool is_text(const QVariant &value);
bool is_false(const QVariant &value);
