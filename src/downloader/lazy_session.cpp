#include "downloader/lazy_session.h"

#include "platform/http_pool.h"
#include "platform/settings.h"

LazySession::LazySession(HttpLimits limits) : limits_(limits) {}

LazySession::LazySession(std::shared_ptr<HttpPool> pool) : pool_(std::move(pool)), limits_(pool_->limits()) {}

LazySession::~LazySession()
{
    release();
}

void LazySession::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pool_)
        pool_->give_back(std::move(session_), aborted_);
    session_.reset();
}

HttpSession &LazySession::get()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) {
        session_ = pool_ ? pool_->take() : std::make_unique<HttpSession>(settings().ca_bundle, limits_);
        if (aborted_)
            session_->abort();
    }
    return *session_;
}

void LazySession::abort()
{
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    if (session_)
        session_->abort();
}
