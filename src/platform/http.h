#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// Header lists keep the caller's order and spelling: some peers expect lower-case names.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpTimeouts {
    int connect_seconds = 15;
    int idle_seconds = 60;  // the transfer is abandoned after this long without a received byte
};

struct HttpResponse {
    bool ok = false;          // a complete reply was received; false: see error
    long status = 0;          // of the final reply, 0 when none arrived
    HttpHeaders headers;      // of the final reply, in arrival order
    QByteArray body;          // empty for streamed transfers
    QString final_url;        // the address after every redirect
    QString error;            // a readable reason when !ok
    bool aborted = false;     // stopped by the caller (a handler or abort())

    // Value of the last header of this name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
};

// Handlers of a streamed GET. on_start runs once, when the final reply's status and headers
// are known and before the first body byte; on_data for each piece of the body. Returning
// false from either stops the transfer.
struct HttpStream {
    std::function<bool(long status, const HttpHeaders &headers)> on_start;
    std::function<bool(const char *data, size_t size)> on_data;
};

// One HTTP(S) client with its own cookie store. Redirects are followed, TLS peer and host are
// always verified, and the trust store is the TONQUILL_CA_BUNDLE setting when it is set. A
// session serves one thread at a time; abort() may be called from any thread.
class HttpSession final {
public:
    explicit HttpSession(HttpTimeouts timeouts = {});
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    HttpResponse get(const QString &url, const HttpHeaders &headers = {});
    HttpResponse post(const QString &url, const QByteArray &body, const HttpHeaders &headers = {});
    HttpResponse get_stream(const QString &url, const HttpHeaders &headers, const HttpStream &stream);

    // Stops the running transfer (and every later one) promptly; it answers aborted.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
