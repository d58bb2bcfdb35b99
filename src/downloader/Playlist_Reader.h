#pragma once

#include <QString>
#include <QStringList>

class HttpSession;

// What every playlist reader offers: the reading over a session of its own or a given one, and
// the count of pages that could not be read. Each reader supplies only its pages.
class Playlist_Reader {
public:
    virtual ~Playlist_Reader() = default;

    // Over a session of its own with kPlaylistPageLimits.
    QStringList GetSpecial_SongsList(const QString &playlist_id);
    // The same over `session`, which should carry kPlaylistPageLimits; aborting it from
    // another thread ends the reading promptly. `pages_failed` gets the number of pages that
    // could not be read; `cut` whether the playlist has more pages than kMaxPlaylistPages, of
    // which only those were read.
    QStringList GetSpecial_SongsList(const QString &playlist_id, HttpSession &session, int *pages_failed = nullptr,
                                     bool *cut = nullptr);

private:
    // `pages_failed` starts at 0, `cut` at false.
    virtual QStringList read_pages(const QString &playlist_id, HttpSession &session, int &pages_failed, bool &cut) = 0;
};
