#pragma once

#include "platform/http.h"

#include <memory>
#include <mutex>

class HttpPool;

// The HTTP session of one song list object or one slot of a batch, made (or taken from the
// window's pool) at its first transfer: most windows never look anything up, and making a
// session sets up the TLS library. A pooled session goes back to its pool at the end, with its
// open connections, unless it was aborted. Any thread.
class LazySession {
public:
    explicit LazySession(HttpLimits limits);
    explicit LazySession(std::shared_ptr<HttpPool> pool);
    ~LazySession();
    LazySession(const LazySession &) = delete;
    LazySession &operator=(const LazySession &) = delete;

    HttpLimits limits() const { return limits_; }
    HttpSession &get();
    // Stops a running transfer promptly, and every later one.
    void abort();
    // A pooled session goes back to its pool now, with its connections; a later get() takes one
    // again. Not while a transfer runs.
    void release();

private:
    std::mutex mutex_;
    const std::shared_ptr<HttpPool> pool_;
    std::unique_ptr<HttpSession> session_;
    const HttpLimits limits_;
    bool aborted_ = false;  // abort() came first; the session starts aborted
};
