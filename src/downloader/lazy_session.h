#pragma once

#include "platform/http.h"

#include <memory>
#include <mutex>

// The HTTP session of one song list object, made at its first transfer: most windows never
// look anything up, and making a session sets up the TLS library. Any thread.
class LazySession {
public:
    explicit LazySession(HttpLimits limits);
    ~LazySession();
    LazySession(const LazySession &) = delete;
    LazySession &operator=(const LazySession &) = delete;

    HttpLimits limits() const { return limits_; }
    HttpSession &get();
    // Stops a running transfer promptly, and every later one.
    void abort();

private:
    std::mutex mutex_;
    std::unique_ptr<HttpSession> session_;
    const HttpLimits limits_;
    bool aborted_ = false;  // abort() came first; the session starts aborted
};
