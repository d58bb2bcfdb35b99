#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace {

constexpr int kMaxHead = 1024 * 1024;

class Connection final : public ScriptedConnection {
public:
    Connection(int fd, SSL *ssl, const std::atomic<bool> &stop) : fd_(fd), ssl_(ssl), stop_(stop) {}

    bool send(const QByteArray &bytes) override
    {
        int done = 0;
        while (done < bytes.size()) {
            if (stop_.load())
                return false;
            const int n = ssl_ ? SSL_write(ssl_, bytes.constData() + done, bytes.size() - done)
                               : int(::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    bool pause(int milliseconds) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            if (stop_.load())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stop_.load();
    }

    bool closed_within(int milliseconds) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        char buffer[16384];
        while (std::chrono::steady_clock::now() < until) {
            if (stop_.load())
                return false;
            if (!(ssl_ && SSL_pending(ssl_) > 0)) {
                pollfd p{fd_, POLLIN, 0};
                const int ready = ::poll(&p, 1, 50);
                if (ready < 0)
                    return true;
                if (ready == 0)
                    continue;
            }
            const int n =
                ssl_ ? SSL_read(ssl_, buffer, int(sizeof buffer)) : int(::recv(fd_, buffer, sizeof buffer, 0));
            if (n <= 0)
                return true;
        }
        return false;
    }

    // The next request of the connection; false when the client closed it or sent nonsense.
    bool read_request(RecordedRequest *request)
    {
        int end = -1;
        while ((end = pending_.indexOf("\r\n\r\n")) < 0) {
            if (pending_.size() > kMaxHead || !read_more())
                return false;
        }
        const QByteArray head = pending_.left(end);
        pending_.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 3)
            return false;
        request->method = first.at(0);
        request->target = first.at(1);
        request->path = QByteArray::fromPercentEncoding(request->target.split('?').value(0));
        qint64 length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request->headers.append({name, value});
            if (name.toLower() == "content-length")
                length = value.toLongLong();
        }
        // A body announced but never sent ends with the connection.
        while (pending_.size() < length && read_more()) {
        }
        request->body = pending_.left(int(length));
        pending_.remove(0, request->body.size());
        return request->body.size() == length;
    }

private:
    bool read_more()
    {
        char buffer[16384];
        for (;;) {
            if (stop_.load())
                return false;
            if (!(ssl_ && SSL_pending(ssl_) > 0)) {
                pollfd p{fd_, POLLIN, 0};
                const int ready = ::poll(&p, 1, 50);
                if (ready < 0)
                    return false;
                if (ready == 0)
                    continue;
            }
            const int n =
                ssl_ ? SSL_read(ssl_, buffer, int(sizeof buffer)) : int(::recv(fd_, buffer, sizeof buffer, 0));
            if (n <= 0)
                return false;
            pending_.append(buffer, n);
            return true;
        }
    }

    int fd_;
    SSL *ssl_;
    const std::atomic<bool> &stop_;
    QByteArray pending_;
};

}  // namespace

ScriptedServer::ScriptedServer(Transport transport) : transport_(transport)
{
    // A client that leaves while a script still writes must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (transport_ == Tls) {
        X509 *cert = nullptr;
        EVP_PKEY *key = nullptr;
        TestCa::trusted().issue_server_certificate(&cert, &key);
        ctx_ = SSL_CTX_new(TLS_server_method());
        const bool ready = ctx_ && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ready)
            throw std::runtime_error("scripted server could not set up TLS");
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 32) != 0)
        throw std::runtime_error("scripted server could not bind");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer()
{
    stop_.store(true);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes connections blocked in a TLS handshake.
        for (int fd : open_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto &t : connections_)
        t.join();
    ::close(listen_fd_);
    if (ctx_)
        SSL_CTX_free(ctx_);
}

void ScriptedServer::answer(const std::string &path, Script script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[path] = std::move(script);
}

QString ScriptedServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString ScriptedServer::url(const QString &path_and_query) const
{
    return QLatin1String(transport_ == Tls ? "https://" : "http://") + host() + path_and_query;
}

QList<RecordedRequest> ScriptedServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::clear_requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

QByteArray ScriptedServer::reply(int status, const QByteArray &body, const QList<QByteArray> &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Scripted") + "\r\n";
    for (const QByteArray &h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return out;
}

void ScriptedServer::accept_loop()
{
    while (!stop_.load()) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        open_fds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedServer::serve(int fd)
{
    SSL *ssl = nullptr;
    bool usable = true;
    if (ctx_) {
        ssl = SSL_new(ctx_);
        usable = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
    }
    if (usable) {
        Connection connection(fd, ssl, stop_);
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        const int peer_port =
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_size) == 0 ? ntohs(peer.sin_port) : 0;
        for (;;) {
            RecordedRequest request;
            request.remote_port = peer_port;
            const bool whole = connection.read_request(&request);
            if (request.method.isEmpty())
                break;
            Script script;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.append(request);
                const auto it = scripts_.find(request.path.toStdString());
                if (it != scripts_.end())
                    script = it->second;
            }
            if (!whole)
                break;
            const bool keep = script ? script(request, connection) : connection.send(reply(404, "no script"));
            if (!keep)
                break;
        }
        if (ssl)
            SSL_shutdown(ssl);
    }
    if (ssl)
        SSL_free(ssl);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    }
    ::close(fd);
}
