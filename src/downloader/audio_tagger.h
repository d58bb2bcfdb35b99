#pragma once

#include "downloader/song_list.h"

#include <QTemporaryFile>

#include <memory>

class LazySession;
class PendingFile;
class SongOutput;

// The song-side tagging step: writes a downloaded song's title, singer, lyrics and cover
// (fetched through the session) into its audio. A song is saved whether or not its tags could
// be written; a failure only logs a warning naming the cause, through the song's output.
class AudioTagger {
public:
    explicit AudioTagger(LazySession &session) : session_(session) {}

    // A scratch file beside `song_path` to take the untagged audio as it arrives, where TagLib
    // can read it; nothing, with the warning, when none can be made.
    std::unique_ptr<QTemporaryFile> untagged_file(const QString &song_path, const Song &song, SongOutput &out);

    // Appends the complete audio in `untagged` to `to`, tagged when that succeeds and as it came
    // when not. False when `to` failed.
    bool append_tagged(const Song &song, QTemporaryFile &untagged, PendingFile &to, SongOutput &out);

private:
    // A tagged copy of `untagged`, or nothing with the warning. TagLib works on the copy, so a
    // failure part way through leaves the untagged bytes as they came.
    std::unique_ptr<QTemporaryFile> tagged_copy(const Song &song, QTemporaryFile &untagged, SongOutput &out);

    LazySession &session_;
};
