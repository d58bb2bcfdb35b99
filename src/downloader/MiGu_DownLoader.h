#pragma once

#include <QStringList>

// Collects the song IDs of every page of a MiGu playlist.
class MiGu_DownLoader {
public:
    MiGu_DownLoader() = default;
    QStringList GetSpecial_SongsList(const QString &playlist_id);
};
