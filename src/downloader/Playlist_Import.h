#pragma once

#include "downloader/MusicDownloader.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// What an import gathered: the first song of each resolved ID, how many IDs there were, and
// how many IDs and playlist pages failed.
struct PlaylistImportResult {
    QList<Song> songs;
    int ids_found = 0;
    int ids_failed = 0;
    int pages_failed = 0;
    bool cut_at_page_limit = false;  // the playlist has more pages than were read
    bool stopped = false;
};

// Collects the song IDs of a KuGou or MiGu playlist and resolves each one to its song with a
// link lookup, off the GUI thread and on a song list object of its own.
class Playlist_Import_Thread : public QThread {
    Q_OBJECT
public:
    // `platform` is the type code "kugou" or "migu".
    Playlist_Import_Thread(const QString &platform, const QString &playlist_id);
    ~Playlist_Import_Thread() override;

    static bool supports(const QString &platform);

    // Ends the import soon, from any thread: the running lookup is cut off.
    void stop();

    // Valid once the thread has finished.
    const PlaylistImportResult &result() const { return result_; }

signals:
    // IDs done of IDs found, in percent.
    void progress(int percent);

protected:
    void run() override;

private:
    QString platform_;
    QString playlist_id_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<HttpSession> pages_;  // the playlist pages, so that stop() can cut them off
    std::unique_ptr<MusicDownLoad> lookup_;
    PlaylistImportResult result_;
};
