#include "update_fakes.h"

#include "platform/settings.h"
#include "platform/signing.h"
#include "zip_fixture.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <chrono>
#include <thread>

namespace {

const char kAppId[] = "abcdefghijklmnop";
const char kAppSecret[] = "0123456789abcdefABCDEF0123456789";

}  // namespace

UpdateFakes::UpdateFakes()
{
    config.get("/api/admin/user/product/list", [this](const httplib::Request &, httplib::Response &res) {
        QMutexLocker lock(&mutex_);
        res.status = list_status_;
        if (list_endless_) {
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink &sink) {
                static const std::string filler(65536, ' ');
                return sink.write(filler.data(), filler.size());
            });
            return;
        }
        nlohmann::ordered_json products = nlohmann::ordered_json::array();
        const nlohmann::ordered_json all[] = {
            {{"productId", "p-first"}, {"secret", "s-first"}, {"productName", "other"}},
            {{"productId", "p-tonquill"}, {"secret", "s-tonquill"}, {"productName", "Tonquill"}}};
        for (int i = 0; i < product_count_ && i < 2; ++i)
            products.push_back(all[i]);
        const nlohmann::ordered_json reply = {{"code", 1}, {"msg", "ok"}, {"data", products}};
        res.set_content(reply.dump(), "application/json");
    });
    config.get("/api/remote_config/get", [this](const httplib::Request &, httplib::Response &res) {
        QMutexLocker lock(&mutex_);
        res.status = record_status_;
        const nlohmann::ordered_json reply = {{"code", 1}, {"msg", "ok"}, {"data", {{"productConfig", record_json_}}}};
        res.set_content(reply.dump(), "application/json");
    });

    config.post("/api/remote_config/set", [this](const httplib::Request &req, httplib::Response &res) {
        QMutexLocker lock(&mutex_);
        if (keep_published_) {
            // Base64 in the query; a "+" that was not escaped reads as a space.
            QByteArray value = QByteArray::fromStdString(req.get_param_value("config"));
            value.replace(' ', '+');
            record_json_ = QByteArray::fromBase64(value).toStdString();
        }
        const nlohmann::ordered_json reply = {{"code", 1}, {"msg", "配置设置成功"}, {"data", nullptr}};
        res.set_content(reply.dump(), "application/json");
    });

    share.get("/s/release", [this](const httplib::Request &, httplib::Response &res) {
        QMutexLocker lock(&mutex_);
        res.status = share_status_;
        res.set_content(
            "<html><iframe class=\"ifr2\" name=\"a\" src=\"/ad\" frameborder=\"0\" scrolling=\"no\"></iframe>"
            "<iframe class=\"ifr2\" name=\"b\" src=\"/fn?release\" frameborder=\"0\" scrolling=\"no\"></iframe></html>",
            "text/html");
    });
    share.get("/fn", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<script>var x = {'action':'downprocess','signs':'?ctdf','sign':'S1GN','ves':1};</script>",
                        "text/html");
    });
    share.post("/ajaxm.php", [this](const httplib::Request &, httplib::Response &res) {
        const nlohmann::ordered_json reply = {{"zt", 1},
                                              {"dom", "https://" + address(package).toStdString()},
                                              {"url", "release.zip"}};
        res.set_content(reply.dump(), "application/json");
    });

    package.get("/file/release.zip", [this](const httplib::Request &req, httplib::Response &res) {
        if (req.has_header("referer")) {
            res.set_content("ok", "text/plain");
            return;
        }
        ++package_downloads_;
        QMutexLocker lock(&mutex_);
        const std::string body = package_body_;
        const std::vector<size_t> chunks = chunks_;
        // One write of the body from `offset`: the next size of the pattern, or all that is left.
        // Each write is one TLS record, which the client reads as one piece.
        auto write_next = [body, chunks, turn = size_t(0)](size_t offset, httplib::DataSink &sink) mutable {
            size_t n = body.size() - offset;
            if (!chunks.empty())
                n = std::min(n, chunks[turn++ % chunks.size()]);
            return sink.write(body.data() + offset, n);
        };
        switch (mode_) {
        case Package::Whole:
            if (chunks.empty()) {
                res.set_content(body, "application/zip");
                break;
            }
            res.set_content_provider(body.size(), "application/zip",
                                     [write_next](size_t offset, size_t, httplib::DataSink &sink) mutable {
                                         return write_next(offset, sink);
                                     });
            break;
        case Package::NotFound:
            res.status = 404;
            res.set_content("not found", "text/plain");
            break;
        case Package::Short:
            res.set_content_provider(body.size() + 500, "application/zip",
                                     [body, write_next](size_t offset, size_t, httplib::DataSink &sink) mutable {
                                         if (offset >= body.size())
                                             return false;  // closes the connection early
                                         return write_next(offset, sink);
                                     });
            break;
        case Package::Long:
        case Package::NoLength:
        case Package::CutAtEnd:
            if (mode_ == Package::Long && announced_.empty())
                res.set_header("Content-Length", std::to_string(body.size() - 500));
            if (mode_ == Package::Long)
                for (const std::string &value : announced_)
                    res.set_header("Content-Length", value);
            if (mode_ == Package::CutAtEnd)
                res.set_header("Content-Length", std::to_string(body.size()));
            res.set_chunked_content_provider("application/zip", [body, write_next, cut = mode_ == Package::CutAtEnd](
                                                                    size_t offset, httplib::DataSink &sink) mutable {
                if (offset < body.size())
                    return write_next(offset, sink);
                if (cut)
                    return false;  // closes the connection without the closing chunk
                sink.done();
                return true;
            });
            break;
        case Package::Slow:
            res.set_content_provider(body.size(), "application/zip",
                                     [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                         const size_t n = std::min<size_t>({length, 1024, body.size() - offset});
                                         return sink.write(body.data() + offset, n);
                                     });
            break;
        }
    });
}

void UpdateFakes::publish(const QString &version, const QString &signature, const QString &information)
{
    nlohmann::ordered_json record = {{"version", version.toStdString()},
                                     {"downloadpath", share_link().toStdString()},
                                     {"information", information.toStdString()}};
    if (!signature.isEmpty())
        record["signature"] = signature.toStdString();
    QMutexLocker lock(&mutex_);
    record_json_ = record.dump();
}

void UpdateFakes::set_package(const QByteArray &body, Package mode)
{
    QMutexLocker lock(&mutex_);
    package_body_ = body.toStdString();
    mode_ = mode;
    chunks_.clear();
    announced_.clear();
}

void UpdateFakes::set_chunks(const QList<int> &sizes)
{
    QMutexLocker lock(&mutex_);
    chunks_.assign(sizes.begin(), sizes.end());
}

void UpdateFakes::set_announced(const QByteArray &content_length)
{
    set_announced(QList<QByteArray>{content_length});
}

void UpdateFakes::set_announced(const QList<QByteArray> &content_lengths)
{
    QMutexLocker lock(&mutex_);
    announced_.clear();
    for (const QByteArray &value : content_lengths)
        announced_.push_back(value.toStdString());
}

void UpdateFakes::set_list_status(int status)
{
    QMutexLocker lock(&mutex_);
    list_status_ = status;
}

void UpdateFakes::set_record_status(int status)
{
    QMutexLocker lock(&mutex_);
    record_status_ = status;
}

void UpdateFakes::set_list_endless(bool endless)
{
    QMutexLocker lock(&mutex_);
    list_endless_ = endless;
}

void UpdateFakes::set_product_count(int count)
{
    QMutexLocker lock(&mutex_);
    product_count_ = count;
}

void UpdateFakes::keep_published(bool keep)
{
    QMutexLocker lock(&mutex_);
    keep_published_ = keep;
}

void UpdateFakes::use_host_name(const QString &name)
{
    QMutexLocker lock(&mutex_);
    host_name_ = name;
}

QString UpdateFakes::address(const TestHttpsServer &server) const
{
    QMutexLocker lock(&mutex_);
    return host_name_ + QLatin1Char(':') + QString::number(server.port());
}

void UpdateFakes::set_share_status(int status)
{
    QMutexLocker lock(&mutex_);
    share_status_ = status;
}

QString UpdateFakes::share_link() const
{
    return QStringLiteral("https://") + address(share) + QStringLiteral("/s/release");
}

QStringList UpdateFakes::env(const QString &public_key_base64) const
{
    return {QStringLiteral("TONQUILL_CONFIG_API_HOST=") + address(config),
            QStringLiteral("TONQUILL_SHARE_SITE_HOST=") + address(share),
            QStringLiteral("TONQUILL_CA_BUNDLE=") + TestCa::trusted().pem_path(),
            QStringLiteral("TONQUILL_APP_ID=") + QLatin1String(kAppId),
            QStringLiteral("TONQUILL_APP_SECRET=") + QLatin1String(kAppSecret),
            QStringLiteral("TONQUILL_UPDATE_PUBLIC_KEY=") + public_key_base64};
}

void UpdateFakes::point_settings(const QString &public_key_base64) const
{
    for (const QString &kv : env(public_key_base64)) {
        const int eq = kv.indexOf(QLatin1Char('='));
        qputenv(kv.left(eq).toUtf8().constData(), kv.mid(eq + 1).toUtf8());
    }
    reload_settings();
}

QString sign_package(const QByteArray &secret_key, const QByteArray &package, const QString &version)
{
    PackageSigner signer(secret_key, version);
    signer.add(package.constData(), size_t(package.size()));
    return QString::fromLatin1(signer.finish().toBase64());
}

bool write_stand_in_wine(const QString &dir, const QByteArray &script, int oem_code_page)
{
    const QString path = QDir(dir).filePath(QStringLiteral("wine"));
    // Wine's own answer to the code-page query, before whatever the test's script does.
    const int body = script.startsWith("#!") ? script.indexOf('\n') + 1 : 0;
    const QByteArray answer =
        "if [ \"$1\" = reg ]; then\n"
        "  printf '\\r\\nHKEY_LOCAL_MACHINE\\\\System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage\\r\\n"
        "    OEMCP    REG_SZ    " +
        QByteArray::number(oem_code_page) +
        "\\r\\n\\r\\n'\n"
        "  exit 0\n"
        "fi\n";
    return write_file(path, script.left(body) + answer + script.mid(body)) &&
           QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
