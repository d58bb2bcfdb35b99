#include "platform/http.h"

#include "platform/http_pool.h"

#include <QHash>
#include <QTextCodec>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

QByteArray HttpResponse::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    QByteArray value;
    for (const auto &h : headers)
        if (h.first.toLower() == wanted)
            value = h.second;
    return value;
}

QByteArray HttpResponse::charset() const
{
    for (const QByteArray &part : header("Content-Type").split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray value = p.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

Status http_status(const HttpResponse &r, const HttpFailureTexts &texts, HttpWanted wanted)
{
    const bool other_status = r.answered && !texts.answered.isEmpty() && r.status != 200;
    const bool arrived = wanted == HttpWanted::FinalStatus ? r.answered : r.ok;
    if (other_status && (wanted != HttpWanted::WholeReply || arrived))
        return Status::fail(FailureKind::Status, texts.answered + QString::number(r.status), texts.headline);
    if (!arrived)
        return Status::fail(FailureKind::Transport, texts.unreachable + r.error, texts.headline);
    return Status::ok();
}

namespace {

// A charset name as Qt compares them: its letters in lower case and its digits, nothing else.
QByteArray charset_key(const QByteArray &name)
{
    QByteArray key;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            key += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key += c;
    }
    return key;
}

// The charsets a reply may be read in, each codec made once when first needed. Qt keeps every
// codec and spelling it has resolved for good, so no name from a server reaches its lookup.
const QHash<QByteArray, QTextCodec *> &known_charsets()
{
    static const QHash<QByteArray, QTextCodec *> table = [] {
        QList<QPair<QByteArray, QList<QByteArray>>> names{
            {"UTF-8", {}},
            {"GBK", {"CP936", "MS936", "windows-936"}},
            {"GB2312", {"EUC-CN", "csGB2312"}},
            {"GB18030", {}},
            {"Big5", {"csBig5"}},
            {"US-ASCII", {"ASCII", "csASCII"}},
        };
        // ISO-8859-12 was never published; "latinN" names the Latin members.
        const QList<QPair<int, int>> iso{{1, 1}, {2, 2},  {3, 3},  {4, 4},  {5, 0},  {6, 0},  {7, 0},  {8, 0},
                                         {9, 5}, {10, 6}, {11, 0}, {13, 7}, {14, 8}, {15, 9}, {16, 10}};
        for (const auto &[part, latin] : iso) {
            QList<QByteArray> aliases;
            if (latin > 0)
                aliases << "latin" + QByteArray::number(latin);
            names.append({"ISO-8859-" + QByteArray::number(part), aliases});
        }
        for (int page = 1250; page <= 1258; ++page)
            names.append({"windows-" + QByteArray::number(page),
                          {"cp" + QByteArray::number(page), "x-cp" + QByteArray::number(page)}});
        QHash<QByteArray, QTextCodec *> codecs;
        for (const auto &[name, aliases] : names) {
            QTextCodec *codec = QTextCodec::codecForName(name);
            codecs.insert(charset_key(name), codec);
            for (const QByteArray &alias : aliases)
                codecs.insert(charset_key(alias), codec);
        }
        return codecs;
    }();
    return table;
}

}  // namespace

QTextCodec *codec_for_charset(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 40)
        return nullptr;
    for (const char c : name) {
        const bool plausible = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                               c == '_' || c == '.' || c == ':';
        if (!plausible)
            return nullptr;
    }
    return known_charsets().value(charset_key(name), nullptr);
}

namespace {

constexpr int kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString size_text(qint64 bytes)
{
    const qint64 kib = 1024;
    if (bytes > 0 && bytes % (kib * kib * kib) == 0)
        return QStringLiteral("%1 GiB").arg(bytes / (kib * kib * kib));
    if (bytes > 0 && bytes % (kib * kib) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (kib * kib));
    if (bytes > 0 && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first coding named in the headers `name` that is none of `plain`, or empty.
QByteArray other_coding(const HttpHeaders &headers, const QByteArray &name, const QList<QByteArray> &plain)
{
    for (const auto &h : headers) {
        if (h.first.toLower() != name)
            continue;
        for (const QByteArray &item : h.second.split(',')) {
            const QByteArray coding = item.split(';').first().trimmed();
            if (!coding.isEmpty() && !plain.contains(coding.toLower()))
                return coding;
        }
    }
    return {};
}

// A coding as a server named it, cut to a length fit for a reason.
QString coding_text(const QByteArray &coding)
{
    const int kMax = 40;
    const QString text = QString::fromLatin1(coding.left(kMax));
    return coding.size() > kMax ? text + QChar(0x2026) : text;
}

// Why a reply is refused for a coding that the call never asked for, or empty. libcurl would
// inflate a transfer coding such as gzip by itself, and a content coding reaches the caller as
// bytes it cannot use; either way a small reply could stand for a huge body. Only chunked (and
// the no-op identity) are read. A redirect's content coding does not matter: its body is dropped.
QString unasked_coding(const HttpHeaders &headers, bool body_wanted)
{
    const QByteArray transfer = other_coding(headers, "transfer-encoding", {"chunked", "identity"});
    if (!transfer.isEmpty())
        return QStringLiteral("the reply uses the transfer coding %1, which was not asked for")
            .arg(coding_text(transfer));
    const QByteArray content = body_wanted ? other_coding(headers, "content-encoding", {"identity"}) : QByteArray();
    if (!content.isEmpty())
        return QStringLiteral("the reply uses the content coding %1, which was not asked for")
            .arg(coding_text(content));
    return {};
}

// The body length a reply's headers announce. A length too large for any type counts as more
// than any body.
struct AnnouncedLength {
    bool known = false;
    bool beyond_range = false;
    qint64 bytes = 0;
};

// The largest Content-Length announced, counted without overflow; none for a chunked body,
// whose length the chunks give, or for a value that is no plain number (libcurl refuses that).
AnnouncedLength announced_length(const HttpHeaders &headers)
{
    AnnouncedLength length;
    for (const auto &h : headers)
        if (h.first.toLower() == "transfer-encoding")
            return length;
    for (const auto &h : headers) {
        if (h.first.toLower() != "content-length")
            continue;
        const QByteArray value = h.second.trimmed();
        if (value.isEmpty())
            continue;
        AnnouncedLength one{true, false, 0};
        for (const char c : value) {
            if (c < '0' || c > '9')
                return AnnouncedLength{};
            const int digit = c - '0';
            if (one.bytes > (std::numeric_limits<qint64>::max() - digit) / 10)
                one.beyond_range = true;
            else
                one.bytes = one.bytes * 10 + digit;
        }
        if (!length.known || one.beyond_range || (!length.beyond_range && one.bytes > length.bytes))
            length = one;
    }
    return length;
}

// One call to the session, across its redirects. The callbacks never let an exception reach
// libcurl: they stop the transfer and leave the reason in `failure`.
struct Call {
    const HttpLimits *limits = nullptr;
    const HttpStream *stream = nullptr;  // null for whole-body calls
    std::atomic<bool> *abort_flag = nullptr;
    const std::function<bool()> *keep_going = nullptr;
    HttpResponse *response = nullptr;
    CURL *curl = nullptr;
    Clock::time_point begun = Clock::now();

    QString failure;  // why the layer stopped the transfer
    bool stopped_by_handler = false;
    bool started = false;  // on_start has run

    // Of the reply being received.
    bool headers_done = false;
    bool redirect = false;
    qint64 header_bytes = 0;
    qint64 body_bytes = 0;
    AnnouncedLength announced;

    // For the low-speed rule: every byte of the call, and samples of that count over time.
    qint64 received = 0;
    Clock::time_point last_data = begun;  // for the data-gap rule
    std::deque<std::pair<Clock::time_point, qint64>> samples;

    void begin_hop()
    {
        response->headers.clear();
        response->body.clear();
        headers_done = false;
        redirect = false;
        header_bytes = 0;
        body_bytes = 0;
        announced = {};
    }

    // The body ended before the length its headers announced. libcurl checks that itself only
    // for a length that fits its type: it reads past a larger one to the end of the connection.
    bool short_of_announced() const
    {
        if (!announced.known)
            return false;
        return announced.beyond_range || body_bytes < announced.bytes;
    }

    bool too_large(qint64 size, qint64 limit)
    {
        if (size <= limit)
            return false;
        failure = QStringLiteral("the reply is larger than %1").arg(size_text(limit));
        return true;
    }

    bool start_stream()
    {
        if (started || !stream)
            return true;
        started = true;
        if (stream->on_start && !stream->on_start(response->status, response->headers)) {
            stopped_by_handler = true;
            return false;
        }
        return true;
    }

    template <class F>
    bool guarded(F step)
    {
        try {
            return step();
        } catch (const std::exception &e) {
            failure = QStringLiteral("the reply could not be handled (%1)").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            failure = QStringLiteral("the reply could not be handled");
        }
        return false;
    }

    bool header_line(const char *buffer, size_t n)
    {
        received += qint64(n);
        last_data = Clock::now();
        header_bytes += qint64(n);
        if (too_large(header_bytes, limits->max_body_bytes))
            return false;
        QByteArray line(buffer, int(n));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new reply begins (an interim one, a redirect or the final one).
            response->headers.clear();
            headers_done = false;
            return true;
        }
        if (headers_done)
            return true;  // trailers of a chunked body
        if (!line.isEmpty()) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                response->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            return true;
        }
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return true;  // an interim reply; the real one follows
        response->status = status;
        headers_done = true;
        if (status != 204 && status != 304)
            announced = announced_length(response->headers);
        redirect = is_redirect(status) && !response->header("Location").isEmpty();
        const QString refused = unasked_coding(response->headers, !redirect);
        if (!refused.isEmpty()) {
            failure = refused;
            return false;
        }
        return redirect || start_stream();
    }

    bool body_piece(const char *data, size_t n)
    {
        received += qint64(n);
        last_data = Clock::now();
        body_bytes += qint64(n);
        const bool in_memory = !stream || redirect;
        if (too_large(body_bytes, in_memory ? limits->max_body_bytes : limits->max_stream_bytes))
            return false;
        if (redirect)
            return true;  // the body of a redirect is not wanted
        if (!stream) {
            response->body.append(data, int(n));
            return true;
        }
        if (!start_stream())
            return false;
        if (stream->on_data && !stream->on_data(data, n)) {
            stopped_by_handler = true;
            return false;
        }
        return true;
    }

    // false stops the transfer.
    bool progress()
    {
        if (abort_flag->load())
            return false;
        if (keep_going && *keep_going && !(*keep_going)()) {
            stopped_by_handler = true;
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (limits->data_gap_seconds > 0 && now - last_data >= std::chrono::seconds(limits->data_gap_seconds)) {
            failure = QStringLiteral("no data for %1 s").arg(limits->data_gap_seconds);
            return false;
        }
        if (!stream) {
            if (limits->deadline_seconds > 0 && now - begun >= std::chrono::seconds(limits->deadline_seconds)) {
                failure = QStringLiteral("no complete reply within %1 s").arg(limits->deadline_seconds);
                return false;
            }
            return true;
        }
        if (limits->low_speed_seconds <= 0)
            return true;
        const auto span = std::chrono::seconds(limits->low_speed_seconds);
        if (samples.empty())
            samples.emplace_back(begun, 0);
        samples.emplace_back(now, received);
        // Keep one sample at or before the start of the span, as its reference.
        while (samples.size() > 2 && samples[1].first <= now - span)
            samples.pop_front();
        const auto &[since, count] = samples.front();
        if (since <= now - span &&
            received - count < qint64(limits->low_speed_bytes_per_second) * limits->low_speed_seconds) {
            failure = QStringLiteral("slower than %1/s for %2 s")
                          .arg(size_text(limits->low_speed_bytes_per_second))
                          .arg(limits->low_speed_seconds);
            return false;
        }
        return true;
    }
};

size_t on_header(char *buffer, size_t size, size_t count, void *user)
{
    auto *c = static_cast<Call *>(user);
    const size_t n = size * count;
    return c->guarded([&] { return c->header_line(buffer, n); }) ? n : 0;
}

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto *c = static_cast<Call *>(user);
    const size_t n = size * count;
    return c->guarded([&] { return c->body_piece(data, n); }) ? n : 0;
}

int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *c = static_cast<Call *>(user);
    return c->guarded([&] { return c->progress(); }) ? 0 : 1;
}

struct SList {
    curl_slist *list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

bool names_body_header(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n == "content-length" || n == "content-type";
}

std::string info_text(CURL *curl, CURLINFO what)
{
    char *value = nullptr;
    if (curl_easy_getinfo(curl, what, &value) != CURLE_OK || !value)
        return {};
    return value;
}

}  // namespace

struct HttpSession::Impl {
    HttpLimits limits;
    std::shared_ptr<HttpShare> share;  // outlives the handle, which refers to it
    CURL *curl = nullptr;
    std::atomic<bool> abort_flag{false};
    std::function<bool()> keep_going;
    // The handle is never reset, so every option that differs between requests is set each
    // time; the rest is set once here.
    void set_up(const QString &ca_bundle, HttpCookies cookies)
    {
        if (!ca_bundle.isEmpty()) {
            const QByteArray ca = ca_bundle.toLocal8Bit();
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
            // The bundle replaces the trust store: without this curl still trusts its built-in CA folder.
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
        if (cookies == HttpCookies::Kept)
            curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        // Redirects are followed here, one request at a time, to choose each request's method,
        // body and headers.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // No content coding is asked for, so none is decoded either.
        curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(limits.connect_seconds));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    }

    CURLcode send(Call &call, const QString &url, const QByteArray *body, const HttpHeaders &headers,
                  char *error_buffer)
    {
        const QByteArray url_bytes = url.toUtf8();
        SList header_list;
        for (const auto &h : headers)
            header_list.add(h.first + ": " + h.second);
        // curl would otherwise announce "Expect: 100-continue" on large bodies.
        if (body)
            header_list.add("Expect:");

        curl_easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.list);
        if (body) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->constData());
        } else {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &call);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &call);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &call);

        const CURLcode code = curl_easy_perform(curl);
        // The handle outlives this frame (closing a connection later may report an error).
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        return code;
    }

    HttpResponse perform(const QString &url, const QByteArray *post_body, const HttpHeaders &headers,
                         const HttpStream *stream, HttpPlain plain = HttpPlain::Refused)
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
        Call call;
        call.limits = &limits;
        call.stream = stream;
        call.abort_flag = &abort_flag;
        call.keep_going = &keep_going;
        call.response = &response;
        call.curl = curl;

        const bool starts_plain = QUrl(url).scheme().toLower() == QLatin1String("http");
        const bool plain_allowed = starts_plain && plain == HttpPlain::Allowed;
        if (starts_plain && !plain_allowed)
            return failed(call, QStringLiteral("a plain http:// address was refused"));
        QString target = url;
        const QByteArray *body = post_body;
        HttpHeaders request_headers = headers;
        for (int redirects = 0;; ++redirects) {
            call.begin_hop();
            char error_buffer[CURL_ERROR_SIZE] = {0};
            const CURLcode code = send(call, target, body, request_headers, error_buffer);

            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            // A status line without the rest of its header block is no reply.
            response.status = call.headers_done ? status : 0;
            response.answered = call.headers_done && !call.redirect;
            response.final_url = QString::fromStdString(info_text(curl, CURLINFO_EFFECTIVE_URL));

            if (code != CURLE_OK)
                return failed(call, code, error_buffer);
            if (!call.headers_done || call.short_of_announced())
                return failed(call, QStringLiteral("the reply was cut off"));
            if (!call.redirect) {
                response.ok = true;
                return response;
            }

            const QString next = QString::fromStdString(info_text(curl, CURLINFO_REDIRECT_URL));
            if (next.isEmpty())
                return failed(call, QStringLiteral("the reply redirects to an address that can not be read"));
            if (redirects == kMaxRedirects)
                return failed(call, QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
            const QString scheme = QUrl(next).scheme().toLower();
            if (scheme != QLatin1String("https") && !(plain_allowed && scheme == QLatin1String("http")))
                return failed(call, QStringLiteral("a redirect to %1:// was refused").arg(scheme));
            if (body && status != 307 && status != 308) {
                body = nullptr;
                HttpHeaders kept;
                for (const auto &h : request_headers)
                    if (!names_body_header(h.first))
                        kept.append(h);
                request_headers = kept;
            }
            target = next;
        }
    }

    HttpResponse failed(Call &call, const QString &reason)
    {
        HttpResponse &response = *call.response;
        response.ok = false;
        response.error = reason;
        response.body.clear();
        return response;
    }

    HttpResponse failed(Call &call, CURLcode code, const char *error_buffer)
    {
        if (!call.failure.isEmpty())
            return failed(call, call.failure);
        if (call.stopped_by_handler || code == CURLE_ABORTED_BY_CALLBACK) {
            call.response->aborted = true;
            return failed(call, QStringLiteral("the transfer was stopped"));
        }
        // The connection ended before the announced length or the chunked end.
        if (code == CURLE_PARTIAL_FILE)
            return failed(call, QStringLiteral("the reply was cut off"));
        QString reason = QString::fromUtf8(error_buffer).trimmed();
        if (reason.isEmpty())
            reason = QString::fromUtf8(curl_easy_strerror(code));
        return failed(call, reason);
    }
};

HttpSession::HttpSession(const QString &ca_bundle, HttpLimits limits, HttpCookies cookies) : d(new Impl)
{
    global_init();
    d->limits = limits;
    d->curl = curl_easy_init();
    if (d->curl)
        d->set_up(ca_bundle, cookies);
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

HttpResponse HttpSession::get_stream(const QString &url, const HttpHeaders &headers, const HttpStream &stream,
                                     HttpPlain plain)
{
    return d->perform(url, nullptr, headers, &stream, plain);
}

void HttpSession::abort()
{
    d->abort_flag.store(true);
}

void HttpSession::join(std::shared_ptr<HttpShare> share)
{
    if (!d->curl || !share || !share->handle())
        return;
    curl_easy_setopt(d->curl, CURLOPT_SHARE, share->handle());
    d->share = std::move(share);
}

void HttpSession::set_progress_hook(std::function<bool()> keep_going)
{
    d->keep_going = std::move(keep_going);
}
