#pragma once

#include "platform/form.h"  // form_encode, the encoding of the request body
#include "platform/http.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QTemporaryFile;

// One song of the song list, copied out under the song-list guard.
struct Song {
    QString title;
    QString author;
    QVariant lrc;           // lyrics text, or false when the song has none
    QVariant download_url;  // audio link text, or null (invalid QVariant) when none was given
    QVariant pic_url;
};

// The song list of the latest lookup and the only client of the song-link parse service.
// The song list is read by the GUI thread and by download workers; every access goes through
// `songs_mutex`.
class MusicDownLoad {
public:
    // The limits are the program's; tests shorten them.
    explicit MusicDownLoad(HttpLimits limits = {});
    ~MusicDownLoad();
    HttpLimits limits() const { return limits_; }

    void SetDownLoadPath(const QString &path);
    void SetMusicUrl(const QString &_filter, const QString &_platform, const QString &music_id);
    QPair<int, QString> RequestMusicParse(const QString &_filter, const QString &_type);
    // The second half of RequestMusicParse: fills the song list from the service's complete
    // reply, decoded by the charset it declares; the list must have been emptied.
    QPair<int, QString> ReadParseReply(const HttpResponse &reply);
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

    // Guarded access to the song list.
    int song_count() const;                        // the number of complete songs (all five lists)
    std::optional<Song> song_at(int index) const;  // nothing when any list lacks the position
    QList<Song> songs() const;
    void replace_songs(const QList<Song> &songs);

    // Stops a running transfer of this object promptly (from any thread); later ones too.
    void abort_transfers();

    // The request address of the parse service.
    QString req_url() const;

    // Members as the tool's design names them; guarded by songs_mutex.
    QString Download_path;
    QString music_url;
    QStringList music_title;
    QStringList music_author;
    QVariantList music_lrc;
    QVariantList music_download_url;
    QVariantList music_pic_url;

    mutable QMutex songs_mutex;

private:
    // The name, without folder and extension, that the song at a position is saved under.
    QString file_base_name(int index, const Song &song);

    QStringList saved_names_;         // case-folded names already saved by this object
    QHash<int, QString> base_names_;  // position: the name its audio was saved under

    // Made at the first transfer: most windows never look anything up, and making a session
    // sets up the TLS library, a noticeable part of the start-up.
    HttpSession &session();
    std::mutex session_mutex_;
    std::unique_ptr<HttpSession> session_;
    HttpLimits limits_;     // of the session once it is made
    bool aborted_ = false;  // abort_transfers() came first; the session starts aborted

    std::unique_ptr<QTemporaryFile> tagged_copy(const Song &song, QTemporaryFile &untagged);
    std::atomic<bool> tag_songs_{false};
};
