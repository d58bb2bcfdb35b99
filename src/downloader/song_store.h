#pragma once

#include "downloader/song_list.h"

#include <QList>
#include <QMutex>

#include <optional>

// The song list of the latest lookup, read by the GUI thread and by download workers: every
// access goes through `mutex`, and a new list replaces the old one in one step.
class SongStore {
public:
    int count() const;
    std::optional<Song> at(int index) const;
    QList<Song> songs() const;
    void replace(SongList songs);
    void clear();

    // The lists themselves, which the song list object shows under the names the tool's design
    // gives them; guarded by `mutex`.
    SongList &lists() { return lists_; }

    mutable QMutex mutex;

private:
    SongList lists_;
};
