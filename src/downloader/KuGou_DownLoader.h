#pragma once

#include "downloader/Playlist_Reader.h"

// Collects the song IDs of a KuGou playlist page; a page that cannot be read counts as one
// failed page.
class KuGou_DownLoader : public Playlist_Reader {
public:
    // The song IDs of one playlist page's text, in page order.
    static QStringList ReadSpecialPage(const QString &page);

private:
    QStringList read_pages(const QString &special_id, HttpSession &session, int &pages_failed, bool &cut) override;
};
