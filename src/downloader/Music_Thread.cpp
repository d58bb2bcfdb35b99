#include "downloader/Music_Thread.h"

#include "downloader/scratch_files.h"
#include "platform/log.h"

#include <QMetaObject>

#include <chrono>
#include <utility>

#include <pthread.h>

QMutex qmut_1;

namespace {

// How often a waiting batch looks whether it has been asked to stop.
constexpr int kPollMs = 50;

const QString kFolderLine = QStringLiteral("Download batch not started: ");

// Marks the end of a worker thread: the key's destructor runs once the thread's start function
// has returned, after QThread's own clean-up, so past this point the thread no longer touches
// its QThread object. A thread_local object with a destructor would do the same, but under
// mingw-w64's emulated thread-local storage its destructor can run after the storage is freed
// (heap corruption in a program of DLLs); a key's value is memory of our own.
using ExitFlag = std::shared_ptr<std::atomic<bool>>;

void mark_thread_exited(void *value)
{
    auto *flag = static_cast<ExitFlag *>(value);
    (*flag)->store(true, std::memory_order_release);
    delete flag;
}

// Without the key (no key left in the process) the owner only waits a little longer.
void mark_at_thread_exit(const ExitFlag &flag)
{
    static pthread_key_t key;
    static const bool have_key = pthread_key_create(&key, mark_thread_exited) == 0;
    if (!have_key)
        return;
    auto *value = new ExitFlag(flag);
    if (pthread_setspecific(key, value) != 0)
        delete value;
}

}  // namespace

QList<BatchItem> take_batch_snapshot(const QList<int> &checked, const MusicDownLoad &songs)
{
    QList<BatchItem> items;
    for (int i : checked)
        items.append(BatchItem{i, songs.song_at(i)});
    return items;
}

Music_Download_Thread::Music_Download_Thread(MusicDownLoad *_music_download, CheckedPositions _all_header_checkbox,
                                             const BatchOptions &options)
    : _music_download(_music_download), _all_header_checkbox(std::move(_all_header_checkbox)), options_(options),
      pool_(_music_download->pool())
{
    connect(this, &Music_Download_Thread::batch_started, this, [this] { started_ = true; });
}

Music_Download_Thread::~Music_Download_Thread()
{
    // Destroying a running thread ends the process.
    stop();
    wait();
    // wait() returns slightly before the thread is through with this object.
    if (ran_.load(std::memory_order_acquire)) {
        for (int i = 0; i < 100000 && !exited_->load(std::memory_order_acquire); ++i)
            QThread::yieldCurrentThread();
    }
}

void Music_Download_Thread::cancel()
{
    cancelled_.store(true);
    stop();
}

void Music_Download_Thread::stop()
{
    stop_.store(true);
    std::lock_guard<std::mutex> lock(active_mutex_);
    if (active_)
        active_->stop();
}

void Music_Download_Thread::provide_snapshot()
{
    {
        std::lock_guard<std::mutex> lock(handover_mutex_);
        // The worker may have given up waiting.
        if (!handover_wanted_)
            return;
        handover_items_ = take_batch_snapshot(_all_header_checkbox(), *_music_download);
        handover_ready_ = true;
        handover_cv_.notify_all();
    }
    emit batch_started();
}

BatchOutcome Music_Download_Thread::outcome() const
{
    std::lock_guard<std::mutex> lock(outcome_mutex_);
    return outcome_;
}

std::optional<QList<BatchItem>> Music_Download_Thread::request_snapshot()
{
    std::unique_lock<std::mutex> lock(handover_mutex_);
    handover_wanted_ = true;
    handover_ready_ = false;
    // This object lives in the owner's thread, so the slot runs there. Invoked by name, so that
    // nothing but this object's members passes between the threads.
    QMetaObject::invokeMethod(this, "provide_snapshot", Qt::QueuedConnection);
    while (!handover_ready_) {
        if (stopping()) {
            handover_wanted_ = false;
            return std::nullopt;
        }
        handover_cv_.wait_for(lock, std::chrono::milliseconds(kPollMs));
    }
    handover_wanted_ = false;
    return std::move(handover_items_);
}

void Music_Download_Thread::finish(BatchOutcome outcome)
{
    outcome.cancelled = cancelled_.load() && !outcome.complete;
    std::lock_guard<std::mutex> lock(outcome_mutex_);
    outcome_ = std::move(outcome);
}

void Music_Download_Thread::run()
{
    mark_at_thread_exit(exited_);
    ran_.store(true, std::memory_order_release);

    // A plain lock would keep a closing window waiting for every batch queued before it.
    while (!qmut_1.tryLock(kPollMs)) {
        if (stopping())
            return finish({});
    }
    struct Unlock {
        ~Unlock() { qmut_1.unlock(); }
    } unlock;

    // A folder that is gone or read-only fails the batch as a whole, before any song.
    const QString refusal = batch_folder_refusal(options_.folder);
    if (!refusal.isEmpty()) {
        log_warning(HERE, kFolderLine + refusal);
        BatchOutcome failed;
        failed.failure = refusal;
        return finish(failed);
    }

    const QString prefix = batch_folder_prefix(options_.folder);
    BatchRunner batch(pool_, prefix, options_, _music_download->TagSongs());
    {
        std::lock_guard<std::mutex> lock(active_mutex_);
        active_ = &batch;
        if (stopping())
            batch.stop();
    }
    struct Forget {
        Music_Download_Thread *self;
        ~Forget()
        {
            std::lock_guard<std::mutex> lock(self->active_mutex_);
            self->active_ = nullptr;
        }
    } forget{this};

    remove_stale_scratch_files(prefix);
    // The batch saves from its own copy, so a lookup meanwhile cannot change what it saves.
    const std::optional<QList<BatchItem>> snapshot = request_snapshot();
    if (!snapshot)
        return finish({});

    BatchRunner::Events events;
    events.percent = [this](int percent) { emit _signal(percent); };
    events.bytes = [this](int number, int count, qint64 bytes) { emit song_bytes(number, count, bytes); };
    // Handed over in outcome() rather than by signals: the owner reads it once the thread is done.
    finish(batch.run(*snapshot, events));
}
