#pragma once

#include <QStringList>

// Collects the song IDs of a KuGou playlist page.
class KuGou_DownLoader {
public:
    KuGou_DownLoader() = default;
    QStringList GetSpecial_SongsList(const QString &special_id);
};
