#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One song of the song list.
struct Song {
    QString title;
    QString author;
    QVariant lrc;           // lyrics text, or false when the song has none
    QVariant download_url;  // audio link text, or null (invalid QVariant) when none was given
    QVariant pic_url;
};

// The song list as a value: five parallel lists, entry i of each belonging to song i. A reply
// read only in part can leave the later lists shorter; a song is a position that every list
// reaches.
struct SongList {
    QStringList music_title;
    QStringList music_author;
    QVariantList music_lrc;
    QVariantList music_download_url;
    QVariantList music_pic_url;

    // The list of `songs`, with the double quotes removed from titles and singers, which never
    // hold one.
    static SongList from_songs(const QList<Song> &songs);

    int count() const;                        // the number of songs
    std::optional<Song> at(int index) const;  // nothing when any list lacks the position
    QList<Song> songs() const;
};
