#include "platform/http.h"

#include "platform/settings.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

QByteArray HttpResponse::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    QByteArray value;
    for (const auto &h : headers)
        if (h.first.toLower() == wanted)
            value = h.second;
    return value;
}

namespace {

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    HttpResponse *response = nullptr;
    const HttpStream *stream = nullptr;
    std::atomic<bool> *abort_flag = nullptr;
    bool started = false;
    bool stopped_by_handler = false;
    CURL *curl = nullptr;
};

size_t on_header(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    QByteArray line(buffer, int(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new reply begins (a redirect or the final one): keep only the last reply's headers.
        t->response->headers.clear();
    } else if (!line.isEmpty()) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            t->response->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

bool start_stream(Transfer *t)
{
    if (t->started)
        return true;
    t->started = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->response->status = status;
    if (t->stream && t->stream->on_start && !t->stream->on_start(status, t->response->headers)) {
        t->stopped_by_handler = true;
        return false;
    }
    return true;
}

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (!start_stream(t))
        return 0;
    if (t->stream) {
        if (t->stream->on_data && !t->stream->on_data(data, n)) {
            t->stopped_by_handler = true;
            return 0;
        }
    } else {
        t->response->body.append(data, int(n));
    }
    return n;
}

int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    return t->abort_flag->load() ? 1 : 0;
}

struct SList {
    curl_slist *list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

} // namespace

struct HttpSession::Impl {
    HttpTimeouts timeouts;
    CURL *curl = nullptr;
    std::atomic<bool> abort_flag{false};

    HttpResponse perform(const QString &url, const QByteArray *post_body, const HttpHeaders &headers,
                         const HttpStream *stream)
    {
        HttpResponse response;
        if (!curl) {
            response.error = QStringLiteral("the HTTP client could not be initialised");
            return response;
        }
        if (abort_flag.load()) {
            response.aborted = true;
            response.error = QStringLiteral("the transfer was cancelled");
            return response;
        }
        // Reset keeps the cookie store and open connections of this session.
        curl_easy_reset(curl);
        Transfer t;
        t.response = &response;
        t.stream = stream;
        t.abort_flag = &abort_flag;
        t.curl = curl;

        const QByteArray url_bytes = url.toUtf8();
        char error_buffer[CURL_ERROR_SIZE] = {0};
        SList header_list;
        for (const auto &h : headers)
            header_list.add(h.first + ": " + h.second);
        // curl would otherwise announce "Expect: 100-continue" on large bodies.
        if (post_body)
            header_list.add("Expect:");

        curl_easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        const QByteArray ca = settings().ca_bundle.toLocal8Bit();
        if (!ca.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
            // The bundle replaces the trust store: without this curl still trusts its built-in CA folder.
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(timeouts.connect_seconds));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(timeouts.idle_seconds));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        if (header_list.list)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.list);
        if (post_body) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(post_body->size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->constData());
        }

        const CURLcode code = curl_easy_perform(curl);
        // The handle outlives this frame (closing a connection later may report an error).
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        char *effective = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.final_url = QString::fromUtf8(effective);

        if (code == CURLE_OK) {
            // A reply without body still has to announce its start to a stream.
            if (!start_stream(&t)) {
                response.aborted = true;
                response.error = QStringLiteral("the transfer was stopped");
                return response;
            }
            response.ok = true;
            return response;
        }
        if (t.stopped_by_handler || code == CURLE_ABORTED_BY_CALLBACK) {
            response.aborted = true;
            response.error = QStringLiteral("the transfer was stopped");
            return response;
        }
        QString reason = QString::fromUtf8(error_buffer).trimmed();
        if (reason.isEmpty())
            reason = QString::fromUtf8(curl_easy_strerror(code));
        response.error = reason;
        response.body.clear();
        return response;
    }
};

HttpSession::HttpSession(HttpTimeouts timeouts) : d(new Impl)
{
    global_init();
    d->timeouts = timeouts;
    d->curl = curl_easy_init();
}

HttpSession::~HttpSession()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

HttpResponse HttpSession::get(const QString &url, const HttpHeaders &headers)
{
    return d->perform(url, nullptr, headers, nullptr);
}

HttpResponse HttpSession::post(const QString &url, const QByteArray &body, const HttpHeaders &headers)
{
    return d->perform(url, &body, headers, nullptr);
}

HttpResponse HttpSession::get_stream(const QString &url, const HttpHeaders &headers, const HttpStream &stream)
{
    return d->perform(url, nullptr, headers, &stream);
}

void HttpSession::abort()
{
    d->abort_flag.store(true);
}
