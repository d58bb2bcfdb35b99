#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class HttpShare;
class QTextCodec;

// Header lists keep the caller's order and spelling: some peers expect lower-case names.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// What a session allows any server before it gives up a call. The defaults are the program's;
// tests shorten them to stay fast.
struct HttpLimits {
    int connect_seconds = 15;
    // Whole-body calls (get, post): the complete reply, redirects included, within this time.
    int deadline_seconds = 30;
    // Streamed calls: given up when the average over any span of low_speed_seconds falls below
    // low_speed_bytes_per_second.
    int low_speed_bytes_per_second = 1024;
    int low_speed_seconds = 30;
    // Body bytes of one reply: in memory for whole-body calls, handed on for streamed ones.
    qint64 max_body_bytes = qint64(16) * 1024 * 1024;
    qint64 max_stream_bytes = qint64(2) * 1024 * 1024 * 1024;
    // Any call: given up when this long passes without a byte of the reply (0: no such rule).
    int data_gap_seconds = 0;
};

// Whether a session keeps the cookies that replies set and sends them with its later calls.
enum class HttpCookies { Ignored, Kept };

struct HttpResponse {
    bool ok = false;        // a complete reply was received; false: see error
    long status = 0;        // of the last reply whose headers arrived (a redirect's when the call
                            // failed there), 0 when none did
    HttpHeaders headers;    // of the final reply, in arrival order
    QByteArray body;        // empty for streamed transfers
    QString final_url;      // the address after every redirect
    QString error;          // a readable reason when !ok
    bool aborted = false;   // stopped by the caller (a handler or abort())
    bool answered = false;  // the final reply's status and headers arrived (its body may not have)

    // Value of the last header of this name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
    // The charset parameter of the Content-Type header, or empty when it declares none.
    QByteArray charset() const;
};

// What a call needs to have received, besides status 200, to count as done.
enum class HttpWanted {
    WholeReply,     // the whole reply; one not received whole fails as Transport whatever its status
    StreamedReply,  // the same for a stream whose on_start stops at any other status: that status is
                    // then the failure
    FinalStatus,    // the final reply's status only: a stream that stops at its start on purpose
};

// What a call's failures say. A Transport failure's reason is `unreachable` followed by the
// client's reason; a Status failure's is `answered` followed by the status number. Both carry
// `headline`. An empty `answered`: any status will do.
struct HttpFailureTexts {
    QString unreachable;
    QString answered = {};
    QString headline = {};
};

// The outcome of a call as a Status: done, Transport (what `wanted` names did not arrive) or
// Status (another status than 200 arrived).
Status http_status(const HttpResponse &r, const HttpFailureTexts &texts, HttpWanted wanted = HttpWanted::WholeReply);

// The codec of a declared charset, or nullptr when it is unknown. Known are UTF-8, GBK, GB2312,
// GB18030, Big5, US-ASCII, ISO-8859-1 to -16 and windows-1250 to -1258 with their usual aliases,
// in any case and with any "-_.:" between letters and digits, at most 40 characters in all.
QTextCodec *codec_for_charset(const QByteArray &name);

// Handlers of a streamed GET. on_start runs once, when the final reply's status and headers
// are known and before the first body byte; on_data for each piece of the body. Returning
// false from either stops the transfer.
struct HttpStream {
    std::function<bool(long status, const HttpHeaders &headers)> on_start;
    std::function<bool(const char *data, size_t size)> on_data;
};

// Whether a streamed GET may use plain http://: only when it is Allowed and the call starts at
// http://. Only a song's own links (audio, cover) ask for it, because some platforms hand out
// http:// ones and they carry no credentials. Every other call is https:// from its first request.
enum class HttpPlain { Refused, Allowed };

// One HTTP(S) client. TLS peer and host are always verified against the trust store given when
// the session is made: a PEM bundle that replaces the system's, or the system's when the path is
// empty. An http:// address is refused unless the call allows
// it and starts there. Up to 10 redirects are followed; a call that starts at https:// follows
// only https:// ones. After a 301, 302 or 303 a POST goes on as a GET without
// body, Content-Length or Content-Type; after a 307 or 308 it is repeated as it was. A reply cut
// short, larger than the limits allow or too slow is a failure, and so is one in a coding that no
// call asks for (any transfer coding but chunked, any content coding). A session serves one thread at a
// time; abort() may be called from any thread.
class HttpSession final {
public:
    explicit HttpSession(const QString &ca_bundle, HttpLimits limits = {}, HttpCookies cookies = HttpCookies::Ignored);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    HttpResponse get(const QString &url, const HttpHeaders &headers = {});
    HttpResponse post(const QString &url, const QByteArray &body, const HttpHeaders &headers = {});
    HttpResponse get_stream(const QString &url, const HttpHeaders &headers, const HttpStream &stream,
                            HttpPlain plain = HttpPlain::Refused);

    // Stops the running transfer (and every later one) promptly; it answers aborted.
    void abort();

    // Uses the TLS session and DNS caches of `share` from now on (http_pool.h); before the
    // first call.
    void join(std::shared_ptr<HttpShare> share);

    // Runs in the calling thread during every later call: about once a second while nothing
    // arrives (connecting, or a peer that says nothing), more often while data flows. Returning
    // false stops the call, which answers aborted. An empty function removes the hook.
    void set_progress_hook(std::function<bool()> keep_going);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
