#pragma once

#include <QStringList>

class HttpSession;

// Collects the song IDs of every page of a MiGu playlist.
class MiGu_DownLoader {
public:
    MiGu_DownLoader() = default;
    QStringList GetSpecial_SongsList(const QString &playlist_id);
    // The same over `session`, which should carry kPlaylistPageLimits; aborting it from
    // another thread ends the reading promptly. `pages_failed` gets the number of pages that
    // could not be read.
    QStringList GetSpecial_SongsList(const QString &playlist_id, HttpSession &session, int *pages_failed = nullptr);
    // From one page's text: the number of pages its pager names (1 without a pager), and its
    // song IDs in page order.
    static int ReadPageCount(const QString &page);
    static QStringList ReadSongIds(const QString &page);
};
