#include "window/song_lookup.h"

Song_Lookup_Thread::Song_Lookup_Thread(std::shared_ptr<HttpPool> pool, const QString &filter, const QString &platform,
                                       const QString &query)
    : filter_(filter), platform_(platform), query_(query), lookup_(std::move(pool))
{
}

Song_Lookup_Thread::~Song_Lookup_Thread()
{
    // Destroying a running thread ends the process.
    cancel();
    wait();
}

void Song_Lookup_Thread::cancel()
{
    cancelled_.store(true);
    lookup_.abort_transfers();
}

QPair<int, QString> Song_Lookup_Thread::answer() const
{
    std::lock_guard<std::mutex> lock(answer_mutex_);
    return answer_;
}

void Song_Lookup_Thread::run()
{
    lookup_.SetMusicUrl(filter_, platform_, query_);
    QPair<int, QString> answer = lookup_.RequestMusicParse(filter_, platform_);
    {
        std::lock_guard<std::mutex> lock(answer_mutex_);
        answer_ = std::move(answer);
    }
    // Before the window lets this thread go, which cancels it and so drops its connection.
    lookup_.release_session();
}
