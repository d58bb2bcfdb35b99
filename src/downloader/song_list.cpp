#include "downloader/song_list.h"

#include <algorithm>

SongList SongList::from_songs(const QList<Song> &songs)
{
    SongList list;
    for (const Song &s : songs) {
        QString title = s.title;
        QString author = s.author;
        list.music_title << title.remove(QLatin1Char('"'));
        list.music_author << author.remove(QLatin1Char('"'));
        list.music_lrc << s.lrc;
        list.music_download_url << s.download_url;
        list.music_pic_url << s.pic_url;
    }
    return list;
}

int SongList::count() const
{
    return std::min(
        {music_title.size(), music_author.size(), music_lrc.size(), music_download_url.size(), music_pic_url.size()});
}

std::optional<Song> SongList::at(int index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    return Song{music_title.at(index), music_author.at(index), music_lrc.at(index), music_download_url.at(index),
                music_pic_url.at(index)};
}

QList<Song> SongList::songs() const
{
    const int n = count();
    QList<Song> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(*at(i));
    return out;
}
