#pragma once

#include "downloader/song_list.h"

#include <QString>

#include <optional>

class AudioTagger;
class LazySession;
class NameDeduplicator;

// Saves a song's audio file: fetches the song's audio link and streams the body into a
// temporary file beside the target, tags it when asked, and renames it into place once
// complete, under the batch's same-name numbering. Writes DownLoadMusic's console lines.
class AudioSaver {
public:
    AudioSaver(LazySession &session, AudioTagger &tagger, NameDeduplicator &names)
        : session_(session), tagger_(tagger), names_(names)
    {
    }

    // The song at `index` of the song list into the folder `prefix`; answers as DownLoadMusic
    // does, with the cause of a failure (every answer but 0) in `why`.
    std::optional<int> save(const QString &prefix, int index, const Song &song, bool tagging, QString &why);

private:
    LazySession &session_;
    AudioTagger &tagger_;
    NameDeduplicator &names_;
};
