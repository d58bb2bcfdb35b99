#pragma once

#include <QStringList>

class HttpSession;

// Collects the song IDs of a KuGou playlist page.
class KuGou_DownLoader {
public:
    KuGou_DownLoader() = default;
    QStringList GetSpecial_SongsList(const QString &special_id);
    // The same over `session`, which should carry kPlaylistPageLimits; aborting it from
    // another thread ends the reading promptly. `pages_failed` gets 1 when the page could not
    // be read.
    QStringList GetSpecial_SongsList(const QString &special_id, HttpSession &session, int *pages_failed = nullptr);
    // The song IDs of one playlist page's text, in page order.
    static QStringList ReadSpecialPage(const QString &page);
};
