#pragma once

#include "downloader/audio_saver.h"
#include "downloader/audio_tagger.h"
#include "downloader/lazy_session.h"
#include "downloader/lyrics_writer.h"
#include "downloader/name_deduplicator.h"
#include "downloader/parse_service_client.h"
#include "downloader/song_list.h"
#include "downloader/song_store.h"
#include "platform/http.h"
#include "platform/http_pool.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <optional>

// The song list of the latest lookup, the lookups that refill it and the saving of its songs,
// behind the one face that the main window and the download batches use. Each job is done by a
// part of its own; this class joins them over one HTTP session.
class MusicDownLoad {
    // First, as the members below refer into it.
    SongStore store_;

public:
    // The limits are the program's; tests shorten them.
    explicit MusicDownLoad(HttpLimits limits = {});
    // Over the sessions of another object's pool (its limits too): a window's lookups and
    // batches share one.
    explicit MusicDownLoad(std::shared_ptr<HttpPool> pool);
    ~MusicDownLoad();
    MusicDownLoad(const MusicDownLoad &) = delete;
    MusicDownLoad &operator=(const MusicDownLoad &) = delete;
    HttpLimits limits() const { return session_.limits(); }
    // The sessions of this object's lookups and of the batches that save its songs: one TLS
    // session cache, and connections kept from batch to batch.
    std::shared_ptr<HttpPool> pool() const { return pool_; }

    void SetDownLoadPath(const QString &path);
    void SetMusicUrl(const QString &_filter, const QString &_platform, const QString &music_id);
    // Empties the song list, asks the parse service and puts the reply's songs in its place.
    QPair<int, QString> RequestMusicParse(const QString &_filter, const QString &_type);
    std::optional<int> DownLoadMusic(int index);
    void DownLoadLrc(int index);
    // The same, with the cause of a failure (every answer but 0, or false) in `reason`. Within
    // the life of one object, a song whose file name was already saved by it gets " (2)",
    // " (3)", ... before its extension, and its lyrics the same name.
    std::optional<int> DownLoadMusic(int index, QString *reason);
    bool DownLoadLrc(int index, QString *reason);
    // Whether DownLoadMusic writes the song's title, singer, lyrics and cover into the audio
    // file (off unless asked, so the bytes stay as served). Any thread.
    void SetTagSongs(bool on) { tag_songs_.store(on); }
    bool TagSongs() const { return tag_songs_.load(); }
    // Console batch routine: looks up each ID (or, with filter "name", a name asked for on the
    // console) and saves the first song of each reply. Answers the final (fails, successes).
    QPair<int, int> DownLoad(int fails, int successes, const QStringList &ids, const QString &_filter,
                             const QString &_type, const QString &_platform);

    // The song list, read and replaced under its guard.
    int song_count() const { return store_.count(); }
    std::optional<Song> song_at(int index) const { return store_.at(index); }
    QList<Song> songs() const { return store_.songs(); }
    void replace_songs(const QList<Song> &songs) { store_.replace(SongList::from_songs(songs)); }

    QString download_path() const;

    // Stops a running transfer of this object promptly (from any thread); later ones too.
    void abort_transfers() { session_.abort(); }
    // Hands the session back to the pool with its connections, for the next lookup or batch.
    // Not while a transfer runs.
    void release_session() { session_.release(); }

    // The request address of the parse service.
    QString req_url() const { return ParseServiceClient::request_url(); }

    // The members by their fixed names. Download_path and music_url are guarded by
    // texts_mutex_, the five lists of the song list by songs_mutex.
    QString Download_path;
    QString music_url;
    QStringList &music_title = store_.lists().music_title;
    QStringList &music_author = store_.lists().music_author;
    QVariantList &music_lrc = store_.lists().music_lrc;
    QVariantList &music_download_url = store_.lists().music_download_url;
    QVariantList &music_pic_url = store_.lists().music_pic_url;

    QMutex &songs_mutex = store_.mutex;

private:
    mutable QMutex texts_mutex_;
    const std::shared_ptr<HttpPool> pool_;
    LazySession session_{pool_};
    ParseServiceClient parse_client_{session_};
    NameDeduplicator names_;
    AudioTagger tagger_{session_};
    AudioSaver audio_saver_{session_, tagger_, names_};
    LyricsWriter lyrics_writer_{names_};
    std::atomic<bool> tag_songs_{false};
};
