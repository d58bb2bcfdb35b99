#include "platform/http_pool.h"

#include <curl/curl.h>

#include <array>

struct HttpShare::Impl {
    CURLSH *share = nullptr;
    // One lock per kind of shared data, as libcurl asks for them.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *user)
    {
        static_cast<Impl *>(user)->locks.at(size_t(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *user)
    {
        static_cast<Impl *>(user)->locks.at(size_t(data)).unlock();
    }
};

HttpShare::HttpShare() : d(new Impl)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    d->share = curl_share_init();
    if (!d->share)
        return;
    curl_share_setopt(d->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(d->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(d->share, CURLSHOPT_USERDATA, d.get());
    curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

HttpShare::~HttpShare()
{
    if (d->share)
        curl_share_cleanup(d->share);
    curl_global_cleanup();
}

void *HttpShare::handle() const
{
    return d->share;
}

HttpPool::HttpPool(const QString &ca_bundle, HttpLimits limits)
    : ca_bundle_(ca_bundle), limits_(limits), share_(std::make_shared<HttpShare>())
{
}

HttpPool::~HttpPool() = default;

std::unique_ptr<HttpSession> HttpPool::take()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!kept_.empty()) {
            std::unique_ptr<HttpSession> session = std::move(kept_.back());
            kept_.pop_back();
            return session;
        }
    }
    auto session = std::make_unique<HttpSession>(ca_bundle_, limits_);
    session->join(share_);
    return session;
}

void HttpPool::give_back(std::unique_ptr<HttpSession> session, bool aborted)
{
    if (!session || aborted)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (int(kept_.size()) < kKept)
        kept_.push_back(std::move(session));
}
