#include "downloader/song_store.h"

#include <QMutexLocker>

#include <utility>

int SongStore::count() const
{
    QMutexLocker lock(&mutex);
    return lists_.count();
}

std::optional<Song> SongStore::at(int index) const
{
    QMutexLocker lock(&mutex);
    return lists_.at(index);
}

QList<Song> SongStore::songs() const
{
    QMutexLocker lock(&mutex);
    return lists_.songs();
}

void SongStore::replace(SongList songs)
{
    {
        QMutexLocker lock(&mutex);
        std::swap(lists_, songs);
    }
    // The old list is released outside the lock.
}

void SongStore::clear()
{
    replace(SongList());
}
