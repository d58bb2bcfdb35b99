#pragma once

#include "https_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

// The connection as a script sees it: raw bytes out, at any pace, and an end at any point.
class ScriptedConnection {
public:
    virtual ~ScriptedConnection() = default;
    // false once the client has gone or the server stops.
    virtual bool send(const QByteArray &bytes) = 0;
    // Waits; false when the server stops meanwhile.
    virtual bool pause(int milliseconds) = 0;
    // Waits up to `milliseconds` for the client to close the connection, dropping whatever it
    // sends meanwhile; true when it closed, false when the time ran out or the server stops.
    virtual bool closed_within(int milliseconds) = 0;
};

// Answers one request. Returns true to keep the connection for the client's next request,
// false to close it at once, whatever was sent so far.
using Script = std::function<bool(const RecordedRequest &, ScriptedConnection &)>;

// A server on 127.0.0.1 at a free port, speaking HTTPS with a certificate of the test run's CA
// (or plain HTTP when asked), that answers each path with a script writing the raw reply: a
// broken or hostile server as a client can meet it. Every request is recorded before its script
// runs; a path without a script is answered 404.
class ScriptedServer {
public:
    enum Transport { Tls, Plain };
    explicit ScriptedServer(Transport transport = Tls);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    void answer(const std::string &path, Script script);

    QString host() const;                              // "127.0.0.1:PORT"
    QString url(const QString &path_and_query) const;  // "https://127.0.0.1:PORT" (or "http://") + path
    QList<RecordedRequest> requests() const;
    void clear_requests();

    // A complete reply with a Content-Length, to send from a script.
    static QByteArray reply(int status, const QByteArray &body, const QList<QByteArray> &headers = {});

private:
    void accept_loop();
    void serve(int fd);

    Transport transport_;
    SSL_CTX *ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<int> open_fds_;
    std::map<std::string, Script> scripts_;
    QList<RecordedRequest> requests_;
};
