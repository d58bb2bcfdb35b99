#pragma once

#include "https_server.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

// The three outside sites of the self-update path, faked on 127.0.0.1: the configuration
// service (product list and release record), the share site (share page, frame page, link
// endpoint) and the package server. Tests set what each one answers.
// Base64 of the package's signature for `version`, as the publisher makes it.
QString sign_package(const QByteArray &secret_key, const QByteArray &package, const QString &version);

// Writes an executable stand-in "wine" holding `script` into `dir`. It answers the query for
// the OEM code page as Wine does, with `oem_code_page`, and runs `script` for anything else.
bool write_stand_in_wine(const QString &dir, const QByteArray &script, int oem_code_page = 437);

class UpdateFakes {
public:
    enum class Package {
        Whole,     // 200 with the exact content-length
        NotFound,  // 404
        Short,     // announces 500 bytes more than it sends, then closes
        Long,      // chunked with a content-length of its own: 500 bytes fewer than it sends
                   // unless set_announced() says otherwise
        NoLength,  // chunked, no content-length
        Slow,      // the exact size, 1024 bytes every 40 ms
        CutAtEnd,  // chunked, the exact size announced and sent, then the connection is cut
                   // before the reply's end
    };

    UpdateFakes();

    // The record the service answers with. An empty signature leaves the member out.
    void publish(const QString &version, const QString &signature = QString(), const QString &information = QString());
    // Also forgets set_chunks() and set_announced().
    void set_package(const QByteArray &body, Package mode = Package::Whole);
    // The body goes out in writes of these sizes, taken in turn and repeated (Whole, Short,
    // Long, NoLength and CutAtEnd); empty: as few writes as the server likes.
    void set_chunks(const QList<int> &sizes);
    // The content-length header of the Long mode, as it is sent; several values send one
    // header each, in this order.
    void set_announced(const QByteArray &content_length);
    void set_announced(const QList<QByteArray> &content_lengths);
    void set_list_status(int status);
    void set_record_status(int status);   // of the call that gets the record; 200 unless set
    void set_list_endless(bool endless);  // the product list as a body that never ends
    void set_product_count(int count);    // 2 unless set
    void set_share_status(int status);
    // The record the set call sends becomes the one the service answers with, as the real
    // service keeps it; unless asked, a set call changes nothing.
    void keep_published(bool keep);
    // The host name the addresses handed out carry ("127.0.0.1" unless set): a program whose
    // TLS checks host names as names, as curl over Schannel does, needs "localhost".
    void use_host_name(const QString &name);
    QString address(const TestHttpsServer &server) const;  // "NAME:PORT"

    // The share link the record carries.
    QString share_link() const;
    // How often the package was asked for by the download (the resolver's own look at the
    // file address carries a referer and is not counted).
    int package_downloads() const { return package_downloads_.load(); }
    int config_requests() const { return int(config.requests().size()); }

    // Settings for a child process, and the same for this process.
    QStringList env(const QString &public_key_base64) const;
    void point_settings(const QString &public_key_base64) const;

    TestHttpsServer config;
    TestHttpsServer share;
    TestHttpsServer package;

private:
    mutable QMutex mutex_;
    std::string record_json_;
    std::string package_body_;
    Package mode_ = Package::Whole;
    std::vector<size_t> chunks_;
    std::vector<std::string> announced_;
    int list_status_ = 200;
    int record_status_ = 200;
    bool list_endless_ = false;
    int product_count_ = 2;
    int share_status_ = 200;
    bool keep_published_ = false;
    QString host_name_ = QStringLiteral("127.0.0.1");
    std::atomic<int> package_downloads_{0};
};
