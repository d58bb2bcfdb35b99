#include "downloader/Playlist_Reader.h"

#include "downloader/Playlist_Pages.h"
#include "platform/http.h"
#include "platform/settings.h"

QStringList Playlist_Reader::GetSpecial_SongsList(const QString &playlist_id)
{
    HttpSession session(settings().ca_bundle, kPlaylistPageLimits);
    return GetSpecial_SongsList(playlist_id, session);
}

QStringList Playlist_Reader::GetSpecial_SongsList(const QString &playlist_id, HttpSession &session, int *pages_failed,
                                                  bool *cut)
{
    int failed = 0;
    bool cut_here = false;
    QStringList ids = read_pages(playlist_id, session, failed, cut_here);
    if (pages_failed)
        *pages_failed = failed;
    if (cut)
        *cut = cut_here;
    return ids;
}
