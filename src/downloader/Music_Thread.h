#pragma once

#include "downloader/MusicDownloader.h"
#include "downloader/batch_runner.h"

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

// The positions of the checked rows, in order; asked in the thread that owns the batch.
using CheckedPositions = std::function<QList<int>()>;

// The checked positions with copies of their songs. GUI thread only.
QList<BatchItem> take_batch_snapshot(const QList<int> &checked, const MusicDownLoad &songs);

// Saves the checked songs of one batch on its own thread and reports the percentage done.
// The check states and songs are read in the thread that owns this object (the GUI thread)
// once the batch holds qmut_1, so that thread has to keep running its event loop until the
// batch ends, unless it calls stop() first. The songs go over sessions of the song list
// object's pool (its TLS sessions, and the connections earlier batches left open).
class Music_Download_Thread : public QThread {
    Q_OBJECT
public:
    Music_Download_Thread(MusicDownLoad *_music_download, CheckedPositions _all_header_checkbox,
                          const BatchOptions &options = {});
    ~Music_Download_Thread() override;

    // Ends the batch soon, from any thread: a waiting batch gives up, every transfer in flight
    // is cut off (no partial file, an earlier copy kept) and no further song is started. The
    // outcome then says cancelled.
    void cancel();
    // The same when the window goes: nothing is to be shown of it.
    void stop();

    const BatchOptions &options() const { return options_; }
    // Whether it has taken its snapshot (emitted batch_started); GUI thread.
    bool started() const { return started_; }

    // Read once the thread has finished.
    BatchOutcome outcome() const;

signals:
    void _signal(int percent);
    // Sent in the owner's thread when the batch takes its snapshot, that is when it starts.
    void batch_started();
    // While the song whose turn it is downloads (from 1 MiB on): its number in the batch
    // (from 1), the batch's count and its bytes so far. Queued to the owner's thread.
    void song_bytes(int number, int count, qint64 bytes);

protected:
    void run() override;

private slots:
    void provide_snapshot();  // runs in the owner's thread

private:
    bool stopping() const { return stop_.load(); }
    std::optional<QList<BatchItem>> request_snapshot();
    void finish(BatchOutcome outcome);

    MusicDownLoad *_music_download;
    CheckedPositions _all_header_checkbox;
    const BatchOptions options_;
    const std::shared_ptr<HttpPool> pool_;
    bool started_ = false;  // owner's thread

    std::atomic<bool> stop_{false};
    std::atomic<bool> cancelled_{false};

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
    BatchRunner *active_ = nullptr;  // the batch while it saves its songs
};
