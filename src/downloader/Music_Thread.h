#pragma once

#include "downloader/MusicDownloader.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One batch at a time in the whole process.
extern QMutex qmut_1;

// One checked position of a batch and the song that stood there when the batch began;
// no song when the song list no longer reached that far.
struct BatchItem {
    int position = 0;
    std::optional<Song> song;
};

// How a batch ended: the songs saved, and each checked song that was not, with its table row
// and the cause.
struct BatchFailure {
    int position = 0;
    QString title;
    QString author;
    QString reason;
};
struct BatchOutcome {
    bool complete = false;  // false: the batch was stopped, or has not ended
    int saved = 0;
    QList<BatchFailure> failures;
};

// The positions of the checked rows, in order; asked in the thread that owns the batch.
using CheckedPositions = std::function<QList<int>()>;

// The checked positions with copies of their songs. GUI thread only.
QList<BatchItem> take_batch_snapshot(const QList<int> &checked, const MusicDownLoad &songs);

// The percentage shown after the song at `k` (counted from 0) of `n` was saved.
int batch_percent(int k, int n);

// Saves the checked songs of one batch on its own thread and reports the percentage done.
// The check states and songs are read in the thread that owns this object (the GUI thread)
// once the batch holds qmut_1, so that thread has to keep running its event loop until the
// batch ends, unless it calls stop() first.
class Music_Download_Thread : public QThread {
    Q_OBJECT
public:
    Music_Download_Thread(MusicDownLoad *_music_download, CheckedPositions _all_header_checkbox);
    ~Music_Download_Thread() override;

    // Ends the batch soon, from any thread: a waiting batch gives up, a running transfer is
    // cut off and no further song is started.
    void stop();

    // Read once the thread has finished.
    BatchOutcome outcome() const;

signals:
    void _signal(int percent);
    // Sent in the owner's thread when the batch takes its snapshot, that is when it starts.
    void batch_started();

protected:
    void run() override;

private slots:
    void provide_snapshot();  // runs in the owner's thread

private:
    bool stopping() const { return stop_.load(); }
    std::optional<QList<BatchItem>> request_snapshot();

    MusicDownLoad *_music_download;
    CheckedPositions _all_header_checkbox;

    std::atomic<bool> stop_{false};

    mutable std::mutex outcome_mutex_;
    BatchOutcome outcome_;

    // The snapshot handover between the worker and the owner's thread.
    std::mutex handover_mutex_;
    std::condition_variable handover_cv_;
    bool handover_wanted_ = false;
    bool handover_ready_ = false;
    QList<BatchItem> handover_items_;

    // Set once the thread has left Qt's own clean-up, the last code that touches this object.
    std::atomic<bool> ran_{false};
    std::shared_ptr<std::atomic<bool>> exited_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex active_mutex_;
    MusicDownLoad *active_ = nullptr;  // the batch's own copy of its songs while it saves them
};
