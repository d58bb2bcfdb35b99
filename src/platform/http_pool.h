#pragma once

#include "platform/http.h"

#include <memory>
#include <mutex>
#include <vector>

// What the sessions of one pool share: the TLS session cache (so a new connection to a host
// already met resumes its TLS session instead of a full handshake) and the DNS cache. The
// connections themselves stay with each session: libcurl does not support one connection cache
// used by concurrent threads.
class HttpShare final {
public:
    HttpShare();
    ~HttpShare();
    HttpShare(const HttpShare &) = delete;
    HttpShare &operator=(const HttpShare &) = delete;

    void *handle() const;  // the CURLSH, or null when it could not be made

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The HTTP sessions of one window: every session it makes joins one HttpShare, and a session
// handed back is kept with its open connections for the next caller, so that the songs of one
// host, batch after batch, go over the connections already open. Any thread.
class HttpPool final {
public:
    // Its sessions trust `ca_bundle` (a PEM file; empty: the system store), as HttpSession's do.
    explicit HttpPool(const QString &ca_bundle, HttpLimits limits = {});
    ~HttpPool();
    HttpPool(const HttpPool &) = delete;
    HttpPool &operator=(const HttpPool &) = delete;

    HttpLimits limits() const { return limits_; }

    // A session for one thread's calls: a kept one when there is one, else a new one.
    std::unique_ptr<HttpSession> take();
    // A session no longer used; kept when it was not aborted and the pool keeps fewer than
    // kKept, else released (closing its connections).
    void give_back(std::unique_ptr<HttpSession> session, bool aborted);

    static constexpr int kKept = 9;  // the most slots of a batch, and one more

private:
    const QString ca_bundle_;
    const HttpLimits limits_;
    const std::shared_ptr<HttpShare> share_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<HttpSession>> kept_;
};
