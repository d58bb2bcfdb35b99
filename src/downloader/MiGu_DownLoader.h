#pragma once

#include "downloader/Playlist_Reader.h"

// Collects the song IDs of every page of a MiGu playlist.
class MiGu_DownLoader : public Playlist_Reader {
public:
    // From one page's text: the number of pages its pager names (1 without a pager), and its
    // song IDs in page order.
    static int ReadPageCount(const QString &page);
    static QStringList ReadSongIds(const QString &page);

private:
    QStringList read_pages(const QString &playlist_id, HttpSession &session, int &pages_failed, bool &cut) override;
};
