#pragma once

#include "test_ca.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// What one request brought to a test server.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                             // path and query exactly as sent, not decoded
    QByteArray path;                               // decoded path
    QList<QPair<QByteArray, QByteArray>> headers;  // names as sent
    QByteArray body;
    int remote_port = 0;  // the client's side of the connection: one per connection

    QByteArray header(const QByteArray &name) const;  // without regard to case; empty if absent
    bool has_header(const QByteArray &name) const;
};

// An HTTPS server on 127.0.0.1 at a free port, with a certificate of the test run's CA (or,
// when asked, of a CA nobody trusts, or one that has expired). Handlers are cpp-httplib's; every request is recorded
// before its handler runs.
class TestHttpsServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // `names`: the hosts its certificate names (TestCa::issue_server_certificate).
    explicit TestHttpsServer(const TestCa &ca = TestCa::trusted(),
                             TestCa::Validity validity = TestCa::Validity::Current,
                             const char *names = "IP:127.0.0.1,DNS:localhost");
    ~TestHttpsServer();

    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);

    int port() const { return port_; }
    QString host() const;                              // "127.0.0.1:PORT"
    QString url(const QString &path_and_query) const;  // "https://127.0.0.1:PORT" + path

    QList<RecordedRequest> requests() const;
    void clear_requests();

    httplib::Server &raw() { return *server_; }

private:
    Handler recording(Handler handler);

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    // A std::mutex, unlike QMutex, is visible to ThreadSanitizer.
    mutable std::mutex mutex_;
    QList<RecordedRequest> requests_;
};

// Points the settings at test servers: each key ("TONQUILL_PARSE_SERVICE_HOST", ...) gets the
// host of its server, TONQUILL_CA_BUNDLE the trusted test CA; then the settings are read again.
void point_settings_at(const QList<QPair<QByteArray, const TestHttpsServer *>> &hosts);

// A TCP listener on 127.0.0.1 that accepts connections and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int port() const { return port_; }
    QString host() const;
    int connections() const { return connections_.load(); }  // accepted so far

private:
    int fd_ = -1;
    std::atomic<int> connections_{0};
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};
