#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a saved song carries inside its audio file.
struct SongTags {
    QString title;
    QString artist;
    std::optional<QString> lyrics;  // none: no lyrics item
    QByteArray cover;               // JPEG or PNG bytes; empty: no cover item
};

enum class CoverFormat { Unknown, Jpeg, Png };

// The image format the bytes themselves say, whatever the server's Content-Type claimed.
CoverFormat cover_format(const QByteArray &bytes);

// Writes the tags into the MP4 file at `path`, replacing earlier items of the same kind. Only
// that file is opened. A file that is not MP4 audio is refused before anything is written; a
// failure while writing can leave the file damaged, so callers tag a copy they can drop.
Status write_mp4_tags(const QString &path, const SongTags &tags);
