#include "https_server.h"

#include "platform/settings.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.toLower() == name.toLower())
            return h.second;
    return {};
}

bool RecordedRequest::has_header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.toLower() == name.toLower())
            return true;
    return false;
}

TestHttpsServer::TestHttpsServer(const TestCa &ca, TestCa::Validity validity, const char *names)
{
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;
    ca.issue_server_certificate(&cert, &key, validity, names);
    server_ = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server_->is_valid())
        throw std::runtime_error("test server could not be set up");
    server_->set_keep_alive_max_count(100);
    // A reply goes out in several writes; without this each waits for the client's delayed ACK.
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpsServer::~TestHttpsServer()
{
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

QString TestHttpsServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString TestHttpsServer::url(const QString &path_and_query) const
{
    return QStringLiteral("https://") + host() + path_and_query;
}

TestHttpsServer::Handler TestHttpsServer::recording(Handler handler)
{
    return [this, handler](const httplib::Request &req, httplib::Response &res) {
        RecordedRequest r;
        r.method = QByteArray::fromStdString(req.method);
        r.target = QByteArray::fromStdString(req.target);
        r.path = QByteArray::fromStdString(req.path);
        for (const auto &h : req.headers)
            r.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        r.body = QByteArray::fromStdString(req.body);
        r.remote_port = req.remote_port;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.append(r);
        }
        handler(req, res);
    };
}

void TestHttpsServer::get(const std::string &pattern, Handler handler)
{
    server_->Get(pattern, recording(std::move(handler)));
}

void TestHttpsServer::post(const std::string &pattern, Handler handler)
{
    server_->Post(pattern, recording(std::move(handler)));
}

QList<RecordedRequest> TestHttpsServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestHttpsServer::clear_requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void point_settings_at(const QList<QPair<QByteArray, const TestHttpsServer *>> &hosts)
{
    for (const auto &h : hosts)
        qputenv(h.first.constData(), h.second->host().toUtf8());
    qputenv("TONQUILL_CA_BUNDLE", TestCa::trusted().pem_path().toUtf8());
    reload_settings();
}

SilentServer::SilentServer()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
        throw std::runtime_error("silent server could not bind");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        std::vector<int> held;
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    held.push_back(c);
                    ++connections_;
                }
            }
        }
        for (int c : held)
            ::close(c);
    });
}

SilentServer::~SilentServer()
{
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
    ::close(fd_);
}

QString SilentServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}
