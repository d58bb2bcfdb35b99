#pragma once

#include "downloader/song_list.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class AudioTagger;
class LazySession;
class NameDeduplicator;
class PendingFile;
class SongOutput;

// A song's audio on its way to its file: complete in its pending file, or failed.
struct FetchedAudio {
    FetchedAudio();
    ~FetchedAudio();
    FetchedAudio(FetchedAudio &&) noexcept;
    FetchedAudio &operator=(FetchedAudio &&) noexcept;

    bool complete() const { return file != nullptr && why.isEmpty(); }

    std::optional<int> answer = -1;  // DownLoadMusic's answer when it failed
    QString why;                     // the cause when it failed
    QString label;
    std::unique_ptr<PendingFile> file;  // complete, not yet renamed into place
};

// Saves a song's audio file: fetches the song's audio link and streams the body into a
// temporary file beside the target, tags it when asked, and renames it into place once
// complete, under the batch's same-name numbering. Writes DownLoadMusic's console lines.
// A reply other than 200 that is short is read to its end, so that its connection serves the
// next song.
class AudioSaver {
public:
    AudioSaver(LazySession &session, AudioTagger &tagger, NameDeduplicator &names)
        : session_(session), tagger_(tagger), names_(names)
    {
    }

    // The song at `index` of the song list into the folder `prefix`; answers as DownLoadMusic
    // does, with the cause of a failure (every answer but 0) in `why`. Its lines go out at once.
    std::optional<int> save(const QString &prefix, int index, const Song &song, bool tagging, QString &why);

    // The same in two steps, for songs fetched side by side. fetch() brings the audio into a
    // pending file named `base` in `prefix` (tagged when asked) and counts the bytes so far in
    // `received`; it touches neither the names nor the target. finish() renames a complete
    // song into place and writes its end line.
    FetchedAudio fetch(const QString &prefix, const QString &base, const Song &song, bool tagging, SongOutput &out,
                       std::atomic<qint64> *received = nullptr);
    static std::optional<int> finish(FetchedAudio &fetched, SongOutput &out, QString &why);

private:
    LazySession &session_;
    AudioTagger &tagger_;
    NameDeduplicator &names_;
};
