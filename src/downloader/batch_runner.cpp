#include "downloader/batch_runner.h"

#include "downloader/audio_saver.h"
#include "downloader/audio_tagger.h"
#include "downloader/lazy_session.h"
#include "downloader/lyrics_writer.h"
#include "downloader/name_deduplicator.h"
#include "downloader/song_files.h"
#include "downloader/song_output.h"
#include "platform/http_pool.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/working_directory.h"
#include "platform/writable_folder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const char *const kGoneLine = "The checked song at position %d is no longer in the song list; skipped.";
const QString kGoneReason = QStringLiteral("the song is no longer in the song list");
const QString kSkippedLine = QStringLiteral("Song skipped, its file exists: ");

constexpr int kMaxParallel = 8;
// Songs fetched ahead of the one whose turn it is, per slot: each holds a pending file open.
constexpr int kAheadPerSlot = 4;
constexpr qint64 kLargeSong = 1024 * 1024;
constexpr auto kBytesInterval = std::chrono::milliseconds(250);

// Two songs may end up under one name only when one file base begins with the other: the names
// are a base and perhaps " (n)" after it. A song without a base is saved under no name.
bool names_may_meet(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && (a.startsWith(b) || b.startsWith(a));
}

}  // namespace

int BatchOutcome::count(SongResult result) const
{
    int n = 0;
    for (const SongOutcome &song : songs)
        n += song.result == result;
    return n;
}

QList<int> BatchOutcome::failed_rows() const
{
    QList<int> rows;
    for (const SongOutcome &song : songs)
        if (song.result == SongResult::Failed)
            rows << song.position;
    return rows;
}

int batch_percent(int k, int n)
{
    return int(double(k + 1) / double(n) * 100.0);
}

int batch_parallel(const BatchOptions &options)
{
    const int asked = options.parallel > 0 ? options.parallel : settings().parallel_downloads;
    return std::clamp(asked, 1, kMaxParallel);
}

QString batch_folder_prefix(const QString &folder)
{
    if (folder.isEmpty())
        return working_directory(FolderEnd::Separator);
    QString prefix = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (!prefix.endsWith(QDir::separator()))
        prefix += QDir::separator();
    return prefix;
}

QString batch_folder_refusal(const QString &folder)
{
    const QString path = folder.isEmpty() ? working_directory() : QDir::toNativeSeparators(QDir(folder).absolutePath());
    switch (folder_state(path)) {
    case FolderState::Writable: return QString();
    case FolderState::Missing:
        return QFileInfo::exists(path) ? QStringLiteral("%1 is not a folder").arg(path)
                                       : QStringLiteral("the folder %1 does not exist").arg(path);
    case FolderState::NotWritable: return QStringLiteral("the folder %1 can not be written").arg(path);
    }
    return QString();
}

struct BatchRunner::Names {
    NameDeduplicator dedup;
    LyricsWriter lyrics{dedup};
};

struct BatchRunner::Slot {
    Slot(std::shared_ptr<HttpPool> pool, NameDeduplicator &names)
        : session(std::move(pool)), tagger(session), saver(session, tagger, names)
    {
    }
    LazySession session;
    AudioTagger tagger;
    AudioSaver saver;  // fetch() only, which leaves the names alone
};

struct BatchRunner::Job {
    enum State { Waiting, Taken, Done };
    int k = 0;
    BatchItem item;
    QString folded;  // the file base (the file-name rule applied) as names are compared
    State state = Waiting;
    bool skip = false;
    QString base;
    FetchedAudio fetched;
    SongOutput out{SongOutput::Held};
    std::atomic<qint64> received{0};
};

BatchRunner::BatchRunner(std::shared_ptr<HttpPool> pool, const QString &prefix, const BatchOptions &options,
                         bool tag_songs)
    : pool_(std::move(pool)), prefix_(prefix), options_(options), parallel_(batch_parallel(options)),
      tag_songs_(tag_songs), names_(std::make_unique<Names>())
{
}

BatchRunner::~BatchRunner()
{
    qDeleteAll(jobs_);
}

void BatchRunner::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(slots_mutex_);
    for (Slot *slot : qAsConst(slots_))
        slot->session.abort();
}

BatchRunner::Job *BatchRunner::take_job_locked()
{
    const int end = std::min<int>(jobs_.size(), turn_ + parallel_ * kAheadPerSlot);
    for (int j = turn_; j < end; ++j) {
        Job *job = jobs_.at(j);
        if (job->state != Job::Waiting)
            continue;
        bool held = false;
        for (int i = turn_; i < j && !held; ++i)
            held = jobs_.at(i)->item.song && names_may_meet(jobs_.at(i)->folded, job->folded);
        if (!held)
            return job;
    }
    return nullptr;
}

void BatchRunner::slot_loop(Slot &slot)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_.load())
            return;
        Job *job = take_job_locked();
        if (!job) {
            const bool waiting = std::any_of(jobs_.cbegin() + turn_, jobs_.cend(),
                                             [](const Job *j) { return j->state == Job::Waiting; });
            if (!waiting)
                return;
            changed_.wait(lock);
            continue;
        }
        job->state = Job::Taken;
        const Song song = *job->item.song;
        job->base = names_->dedup.base_name(job->k, song);
        const QString base = job->base;
        if (options_.skip_existing) {
            const std::optional<QString> path = song_file_path(prefix_, base, QStringLiteral(".m4a"));
            if (path && QFileInfo::exists(*path)) {
                job->skip = true;
                job->state = Job::Done;
                changed_.notify_all();
                continue;
            }
        }
        lock.unlock();
        FetchedAudio fetched = slot.saver.fetch(prefix_, base, song, tag_songs_, job->out, &job->received);
        lock.lock();
        job->fetched = std::move(fetched);
        job->state = Job::Done;
        changed_.notify_all();
    }
}

BatchOutcome BatchRunner::run(const QList<BatchItem> &items, const Events &events)
{
    BatchOutcome outcome;
    const int n = items.size();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int k = 0; k < n; ++k) {
            auto *job = new Job;
            job->k = k;
            job->item = items.at(k);
            if (job->item.song)
                job->folded = song_file_base(*job->item.song).toCaseFolded();
            else
                job->state = Job::Done;
            jobs_.append(job);
        }
    }

    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(slots_mutex_);
        const int count = std::min(parallel_, n);
        for (int i = 0; i < count && !stop_.load(); ++i)
            slots_.append(new Slot(pool_, names_->dedup));
    }
    for (Slot *slot : qAsConst(slots_))
        threads.emplace_back([this, slot] { slot_loop(*slot); });

    const auto add = [&](const BatchItem &item, SongResult result, const QString &reason) {
        SongOutcome song{item.position, QString(), QString(), result, reason};
        if (item.song) {
            song.title = item.song->title;
            song.author = item.song->author;
        }
        outcome.songs.append(song);
        if (result == SongResult::Failed)
            outcome.failures.append({song.position, song.title, song.author, reason});
    };

    int k = 0;
    for (; k < n; ++k) {
        Job &job = *jobs_.at(k);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            qint64 shown = -1;
            while (job.state != Job::Done && !stop_.load()) {
                changed_.wait_for(lock, kBytesInterval);
                const qint64 bytes = job.received.load(std::memory_order_relaxed);
                if (events.bytes && job.state == Job::Taken && bytes >= kLargeSong && bytes != shown) {
                    shown = bytes;
                    lock.unlock();
                    events.bytes(k + 1, n, bytes);
                    lock.lock();
                }
            }
            if (stop_.load())
                break;
        }
        if (!job.item.song) {
            qWarning(kGoneLine, job.item.position);
            add(job.item, SongResult::Failed, kGoneReason);
        } else if (job.skip) {
            log_info(HERE, kSkippedLine + song_label(*job.item.song));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                names_->dedup.saved(k, job.base);
            }
            ++outcome.skipped;
            add(job.item, SongResult::Skipped, QString());
            if (events.percent)
                events.percent(batch_percent(k, n));
        } else {
            job.out.replay();
            SongOutput now;
            QString why;
            if (AudioSaver::finish(job.fetched, now, why) == std::optional<int>(0)) {
                bool lyrics = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    names_->dedup.saved(k, job.base);
                    lyrics = names_->lyrics.write(prefix_, k, *job.item.song, why);
                }
                if (lyrics) {
                    ++outcome.saved;
                    add(job.item, SongResult::Saved, QString());
                } else {
                    add(job.item, SongResult::Failed, why);
                }
                if (events.percent)
                    events.percent(batch_percent(k, n));
            } else {
                add(job.item, SongResult::Failed, why);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        turn_ = k + 1;
        changed_.notify_all();
    }

    if (k < n)
        stop();
    for (std::thread &thread : threads)
        thread.join();
    {
        std::lock_guard<std::mutex> lock(slots_mutex_);
        qDeleteAll(slots_);
        slots_.clear();
    }
    if (k < n) {
        // The song in transfer tells how it was cut off; the ones fetched ahead were never
        // shown to have started.
        Job &current = *jobs_.at(k);
        if (current.item.song && !current.skip && current.state == Job::Done && !current.fetched.complete())
            current.out.replay();
        for (int rest = k; rest < n; ++rest)
            add(jobs_.at(rest)->item, SongResult::Cancelled, QString());
        outcome.cancelled = true;
        return outcome;
    }
    outcome.complete = true;
    return outcome;
}
