#pragma once

#include "downloader/song_list.h"

#include <QString>

class NameDeduplicator;

// Writes a song's lyrics file from the lyrics text the parse service delivered: UTF-8 without
// a byte-order mark, each LF as CR LF, under the name its audio was saved under. Writes
// DownLoadLrc's console lines.
class LyricsWriter {
public:
    explicit LyricsWriter(const NameDeduplicator &names) : names_(names) {}

    // The lyrics of the song at `index` of the song list into the folder `prefix`. True when
    // they were written or the song has none; false with the cause in `why`.
    bool write(const QString &prefix, int index, const Song &song, QString &why);

private:
    const NameDeduplicator &names_;
};
