#pragma once

#include "downloader/song_list.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class HttpPool;

// How a batch saves its songs.
struct BatchOptions {
    QString folder;              // where the songs go; empty: the working directory
    bool skip_existing = false;  // a song whose audio file exists under its name is not fetched
    int parallel = 0;            // songs in flight at once, 1 to 8; 0: TONQUILL_PARALLEL_DOWNLOADS
};

// One checked position of a batch and the song that stood there when the batch began;
// no song when the song list no longer reached that far.
struct BatchItem {
    int position = 0;
    std::optional<Song> song;
};

// What became of one song of a batch.
enum class SongResult { Saved, Skipped, Failed, Cancelled };

struct SongOutcome {
    int position = 0;  // its table row
    QString title;
    QString author;
    SongResult result = SongResult::Cancelled;
    QString reason;  // why it failed
};

// A checked song that was not saved, with its table row and the cause.
struct BatchFailure {
    int position = 0;
    QString title;
    QString author;
    QString reason;
};

// How a batch ended.
struct BatchOutcome {
    bool complete = false;   // it ran to its end
    bool cancelled = false;  // cancelled: every song not saved, skipped or failed by then counts as cancelled
    QString failure;         // not empty: the batch saved nothing, for this reason (its folder)
    int saved = 0;           // saved, the lyrics included
    int skipped = 0;
    QList<BatchFailure> failures;  // the songs that failed, in batch order
    QList<SongOutcome> songs;      // every song of the batch, in batch order

    int count(SongResult result) const;
    // The table rows of the songs that failed: what a retry checks.
    QList<int> failed_rows() const;
};

// The percentage shown after the song at `k` (counted from 0) of `n` was saved.
int batch_percent(int k, int n);

// The number of songs in flight at once that `options` asks for, 1 to 8.
int batch_parallel(const BatchOptions &options);

// The folder prefix of a batch (its folder, absolute and native, with one separator at the
// end), and why songs cannot go there (gone, not a folder, not writable), or nothing.
QString batch_folder_prefix(const QString &folder);
QString batch_folder_refusal(const QString &folder);

// Saves the songs of one batch: up to `parallel` songs are fetched at once, each by a slot
// with its own session of the pool, while everything seen stays in batch order. Each song's
// console and log lines are held until the song before it has ended, then written, its file is
// renamed into place and its lyrics written, and the percentage reported, one song after another.
// A song whose name could be numbered after an earlier song's waits until that one has ended,
// so the same-name numbering is that of one song after another.
class BatchRunner {
public:
    struct Events {
        std::function<void(int percent)> percent;
        // While the song whose turn it is downloads, at least 1 MiB in: its number (from 1),
        // the batch's count and the bytes so far; a few times a second at most.
        std::function<void(int number, int count, qint64 bytes)> bytes;
    };

    // `tag_songs`: the title, singer, lyrics and cover are written into each audio file.
    BatchRunner(std::shared_ptr<HttpPool> pool, const QString &prefix, const BatchOptions &options, bool tag_songs);
    ~BatchRunner();
    BatchRunner(const BatchRunner &) = delete;
    BatchRunner &operator=(const BatchRunner &) = delete;

    // In the calling thread and the slots' own; returns once every slot has ended.
    BatchOutcome run(const QList<BatchItem> &items, const Events &events);
    // From any thread: no further song starts, and every transfer in flight is cut off.
    void stop();

private:
    struct Slot;
    struct Job;
    void slot_loop(Slot &slot);
    Job *take_job_locked();

    const std::shared_ptr<HttpPool> pool_;
    const QString prefix_;
    const BatchOptions options_;
    const int parallel_;
    const bool tag_songs_;

    std::atomic<bool> stop_{false};
    std::mutex slots_mutex_;
    QList<Slot *> slots_;

    // Guards the jobs' states, the turn and the names.
    std::mutex mutex_;
    std::condition_variable changed_;
    QList<Job *> jobs_;
    int turn_ = 0;  // the first song not yet ended
    struct Names;
    std::unique_ptr<Names> names_;
};
