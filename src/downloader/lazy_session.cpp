#include "downloader/lazy_session.h"

#include "platform/settings.h"

LazySession::LazySession(HttpLimits limits) : limits_(limits) {}

LazySession::~LazySession() = default;

HttpSession &LazySession::get()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) {
        session_ = std::make_unique<HttpSession>(settings().ca_bundle, limits_);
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
