#include "selfupdate/lanzouh.h"

#include "platform/form.h"
#include "platform/http.h"
#include "platform/json_reader.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/text_cut.h"

#include <QRegularExpression>
#include <QRegularExpressionMatchIterator>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace {

// Loading the module sets up the log, whichever module of the tool is loaded first.
const bool g_log_ready = [] {
    configure_log();
    return true;
}();

const char *const kAcceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6";
const char *const kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/97.0.4692.99 Safari/537.36 Edg/97.0.1072.69";

const char *const kFirstSignSuccess = "The first sign get success!";
const char *const kSecondSignSuccess = "The second sign get success!";
const char *const kRealUrlSuccess = "The real url request success!";
const char *const kCannotConnect = "Please check the net, Can not connect to ";

// The share site recognises the file's frame by this exact tag; no other spelling of it counts.
const char *const kFramePattern =
    R"re(<iframe class="ifr2" name="(.*?)" src="(.*?)" frameborder="0" scrolling="no"></iframe>)re";
// The link endpoint's reply is one flat object.
const int kMaxNesting = 64;

const char *const kSignPattern = R"re(action':'(.*?)','signs':(.*?),'sign':'(.*?)','ves':1)re";

// The caller's hook while get_file_download_url runs, and whether it has said stop.
struct CallerStop {
    std::function<bool()> keep_going;
    bool said_stop = false;
};

CallerStop &caller_stop()
{
    static CallerStop stop;
    return stop;
}

// The module's session, made once, whose progress hook asks the caller's keep_going.
HttpSession &make_session()
{
    static HttpSession s(settings().ca_bundle, HttpLimits{}, HttpCookies::Kept);
    s.set_progress_hook([] {
        CallerStop &stop = caller_stop();
        if (!stop.keep_going || stop.keep_going())
            return true;
        stop.said_stop = true;
        return false;
    });
    return s;
}

// The share site ties the frame page and the link endpoint to the cookies of the share page,
// so every request of the module goes through this one session.
HttpSession &session()
{
    static HttpSession &s = make_session();
    return s;
}

HttpHeaders step1_headers()
{
    return {{"accept-language", kAcceptLanguage}, {"user-agent", kUserAgent}};
}

HttpHeaders headers_with_referer(const QString &referer)
{
    return {{"accept-language", kAcceptLanguage}, {"referer", referer.toUtf8()}, {"user-agent", kUserAgent}};
}

QString share_site_url(const QString &path)
{
    return QStringLiteral("https://") + settings().share_site_host + path;
}

// The outcome of a step's call, in the words that follow the address on the step's lines.
Status reached(const HttpResponse &r, HttpWanted wanted = HttpWanted::WholeReply)
{
    if (caller_stop().said_stop)
        return Status::fail(FailureKind::Cancelled, QStringLiteral("The update was cancelled."));
    return http_status(r, {QStringLiteral("could not be reached: "), QStringLiteral("answered with status ")}, wanted);
}

// The step's own line, then its reason at ERROR beside it; the frame page step keeps to its one
// INFO line, with the reason at its end. A link from the record or the share site may be long,
// so the texts are cut to what a box shows.
template <class T>
Result<T> connect_failure(const QMessageLogger &at, const QString &url, const Status &failure, bool at_info = false)
{
    // The user stopped the step: no failure of the site, nothing to log.
    if (failure.kind == FailureKind::Cancelled)
        return Result<T>::fail(failure.kind, failure.error);
    const QString line = cut_text(QLatin1String(kCannotConnect) + url, kBoxTextLength);
    const QString reason = cut_text(url + QLatin1Char(' ') + failure.error, kBoxTextLength);
    if (at_info) {
        log_info(at, line + QStringLiteral(" (") + failure.error + QLatin1Char(')'));
    } else {
        log_error(at, line);
        log_error(at, reason);
    }
    return Result<T>::fail(failure.kind, reason, line);
}

template <class T>
Result<T> unreadable(const QMessageLogger &at, const QString &line)
{
    const QString shown = cut_text(line, kBoxTextLength);
    log_error(at, shown);
    return Result<T>::fail(FailureKind::Unreadable, shown);
}

QList<QStringList> all_matches(const QRegularExpression &re, const QString &text)
{
    QList<QStringList> found;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext())
        found << it.next().capturedTexts();
    return found;
}

// From the first "action" up to, but not including, the last character of the text.
QString sign_region(const QString &text)
{
    const int at = text.indexOf(QLatin1String("action"));
    if (at < 0)
        return QString();
    int end = text.size() - 1;
    if (end > 0 && text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate())
        --end;
    return text.mid(at, end - at);
}

std::optional<QString> text_member(const nlohmann::json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_string())
        return std::nullopt;
    return QString::fromStdString(object.at(key).get<std::string>());
}

}  // namespace

Result<QString> read_share_page(const QString &base_url, const QByteArray &page)
{
    static const QRegularExpression frame(QString::fromUtf8(kFramePattern));
    const QList<QStringList> frames = all_matches(frame, QString::fromUtf8(page));
    log_info(HERE, QLatin1String(kFirstSignSuccess));
    // The first frame of the page is not the file's.
    if (frames.size() < 2)
        return unreadable<QString>(
            HERE,
            QStringLiteral("The share page %1 holds no second frame (found %2)!").arg(base_url).arg(frames.size()));
    return Result<QString>::ok(frames.at(1).at(2));
}

Result<RealSign> read_frame_page(const QString &frame_url, const QByteArray &page)
{
    static const QRegularExpression sign(QString::fromUtf8(kSignPattern));
    const QList<QStringList> signs = all_matches(sign, sign_region(QString::fromUtf8(page)));
    log_info(HERE, QLatin1String(kSecondSignSuccess));
    if (signs.isEmpty())
        return unreadable<RealSign>(HERE, QStringLiteral("The frame page %1 holds no action and sign!").arg(frame_url));
    return Result<RealSign>::ok(RealSign{signs.first().at(1), signs.first().at(3), frame_url});
}

Result<QString> read_link_reply(const QString &endpoint, const QByteArray &body)
{
    // Only `dom` and `url` (texts) are read: nothing else of the reply is kept, and brackets
    // nested deeper than any reply needs are refused before the parser sees them.
    using Json = nlohmann::json;
    const auto only_dom_and_url = [](int depth, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::key: return depth == 1 && (parsed == "dom" || parsed == "url");
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start: return depth == 0;
        default: return true;
        }
    };
    const bool too_deep = json_nests_deeper_than(body.constData(), body.constData() + body.size(), kMaxNesting);
    const Json reply = too_deep
                           ? Json(Json::value_t::discarded)
                           : Json::parse(body.constData(), body.constData() + body.size(), only_dom_and_url, false);
    if (reply.is_discarded())
        return unreadable<QString>(HERE, QStringLiteral("The link endpoint %1 answered with no JSON!").arg(endpoint));
    const std::optional<QString> dom = text_member(reply, "dom");
    const std::optional<QString> url = text_member(reply, "url");
    if (!dom || !url)
        return unreadable<QString>(HERE, QStringLiteral("The link endpoint %1 answered without \"%2\"!")
                                             .arg(endpoint, QLatin1String(dom ? "url" : "dom")));
    return Result<QString>::ok(*dom + QStringLiteral("/file/") + *url);
}

Status check_share_link(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        return Status::fail(FailureKind::Refused, QStringLiteral("a plain http:// address was refused"));
    if (!url.isValid() || scheme != QLatin1String("https") || url.host().isEmpty())
        return Status::fail(FailureKind::Refused, QStringLiteral("the share link is not an https:// address"));
    return Status::ok();
}

Result<QString> get_web_data_sign(const QString &base_url)
{
    const Status usable = check_share_link(base_url);
    if (!usable)
        return connect_failure<QString>(
            HERE, base_url, Status::fail(usable.kind, QStringLiteral("could not be reached: ") + usable.error));
    const HttpResponse r = session().get(base_url, step1_headers());
    const Status page = reached(r);
    if (!page)
        return connect_failure<QString>(HERE, base_url, page);
    return read_share_page(base_url, r.body);
}

Result<RealSign> get_real_sign(const QString &base_url)
{
    const Result<QString> src = get_web_data_sign(base_url);
    if (!src)
        return Result<RealSign>::fail_from(src);
    // Anything but a path would put the frame URL on another host (a "@" makes the share
    // site's name a user name) or another port.
    if (!src->startsWith(QLatin1Char('/')))
        return unreadable<RealSign>(
            HERE,
            QStringLiteral("The frame of the share page %1 is no path on the share site: %2").arg(base_url, *src));
    const QString frame_url = share_site_url(*src);
    const HttpResponse r = session().get(frame_url, headers_with_referer(base_url));
    const Status page = reached(r);
    if (!page)
        return connect_failure<RealSign>(HERE, frame_url, page, true);
    return read_frame_page(frame_url, r.body);
}

Result<QString> get_file_download_url(const QString &base_url, const std::function<bool()> &keep_going)
{
    // The hook serves this resolution only.
    struct Scope {
        explicit Scope(const std::function<bool()> &keep_going) { caller_stop() = CallerStop{keep_going, false}; }
        ~Scope() { caller_stop() = CallerStop{}; }
    } scope(keep_going);
    const Result<RealSign> real = get_real_sign(base_url);
    if (!real)
        return Result<QString>::fail_from(real);
    const HttpHeaders headers = headers_with_referer(real->frame_url);
    const QString endpoint = share_site_url(QStringLiteral("/ajaxm.php"));
    const QByteArray body = form_body({{QStringLiteral("action"), real->action}, {QStringLiteral("sign"), real->sign}});
    const HttpResponse r = session().post(endpoint, body, headers);
    const Status answer = reached(r);
    if (!answer)
        return connect_failure<QString>(HERE, endpoint, answer);
    const Result<QString> link = read_link_reply(endpoint, r.body);
    if (!link)
        return link;
    const QString file_url = *link;

    // Only the address after the redirects matters: the transfer stops once the last reply
    // announces itself, so the release archive is not fetched twice.
    HttpStream stream;
    stream.on_start = [](long, const HttpHeaders &) { return false; };
    const HttpResponse last = session().get_stream(file_url, headers, stream);
    const Status file = reached(last, HttpWanted::FinalStatus);
    if (!file)
        return connect_failure<QString>(HERE, file_url, file);
    log_info(HERE, QLatin1String(kRealUrlSuccess));
    return Result<QString>::ok(last.final_url.isEmpty() ? file_url : last.final_url);
}
