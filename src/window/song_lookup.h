#pragma once

#include "downloader/MusicDownloader.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

// One lookup of the parse service on its own thread and its own song list object, so that the
// window keeps answering while the service takes its time. Its session comes from the window's
// pool, so lookups reuse the parse service's connection and TLS session.
class Song_Lookup_Thread : public QThread {
    Q_OBJECT
public:
    Song_Lookup_Thread(std::shared_ptr<HttpPool> pool, const QString &filter, const QString &platform,
                       const QString &query);
    ~Song_Lookup_Thread() override;

    // Cuts the request off, from any thread; its answer is then of no use.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    const QString &filter() const { return filter_; }
    const QString &platform() const { return platform_; }
    const QString &query() const { return query_; }

    // Read once the thread has finished.
    QPair<int, QString> answer() const;
    QList<Song> songs() const { return lookup_.songs(); }

protected:
    void run() override;

private:
    QString filter_;
    QString platform_;
    QString query_;
    MusicDownLoad lookup_;
    std::atomic<bool> cancelled_{false};
    // Guarded, not left to the finished signal: that hands over through Qt's locks, which a
    // ThreadSanitizer build cannot see.
    mutable std::mutex answer_mutex_;
    QPair<int, QString> answer_{0, QString()};
};
