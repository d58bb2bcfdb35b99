#include "selfupdate/checkupdate.h"

#include "platform/http.h"
#include "platform/log.h"
#include "platform/json_reader.h"
#include "platform/settings.h"
#include "platform/text_cut.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

const ReleaseRecord config{QStringLiteral("1.0.1.1"), QString(), QString(), QString()};

namespace {

// Loading the module sets up the log, so that the publisher logs in the tool's form too.
const bool g_log_ready = [] {
    configure_log();
    return true;
}();

const char *const kConnectFailed = "Please check the net, can not connect the api!";
const char *const kCreateSuccess = "Product create success!";
const char *const kCreateFailed = "Product create failed!";
const char *const kListSuccess = "Product list get success!";
const char *const kListFailed = "Product list get failed!";
const char *const kSetSuccess = "Product's configuration set success!";
const char *const kSetFailed = "Product's configuration set failed!";
const char *const kGetSuccess = "Product's configuration get success!";
const char *const kGetFailed = "Product's configuration get failed!";
const char *const kSetConfirmation = "配置设置成功";

using Query = QList<QPair<QString, QString>>;
using Json = nlohmann::json;
using Event = Json::parse_event_t;

// HTTP error texts may one day carry the URL, and with it the credentials.
QString scrub(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    return text;
}

// A name or description typed by the maintainer may hold characters a URL cannot carry;
// everything the service itself hands out is joined as it is.
QString url_text(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString build_url(const char *path, const Query &query)
{
    QString url = QStringLiteral("https://") + settings().config_api_host + QLatin1String(path) + QLatin1Char('?');
    for (int i = 0; i < query.size(); ++i) {
        if (i > 0)
            url += QLatin1Char('&');
        url += query[i].first + QLatin1Char('=') + query[i].second;
    }
    return url;
}

template <class T>
Result<T> unreadable(const QMessageLogger &at, const char *failed_line, const QString &what)
{
    log_warning(at, QLatin1String(failed_line) + QLatin1Char(' ') + what);
    return Result<T>::fail(FailureKind::Unreadable,
                           QStringLiteral("the configuration service's reply is unreadable: ") + what);
}

// A tree parser recurses once per level when it copies or frees a value; the service's replies
// nest three levels.
const int kMaxNesting = 64;

bool nests_too_deep(const char *begin, const char *end)
{
    return json_nests_deeper_than(begin, end, kMaxNesting);
}

// The parser keeps only what the tool reads, so that a reply of a million names or elements
// under the size limit costs about its own bytes, not a tree node each. Depth is the number of
// containers open around an event; the parser reports no end of a skipped container, so the
// list of open ones is cut back to the depth at every event.
class ReplyFilter {
public:
    bool operator()(int depth, Event event, Json &parsed)
    {
        if (event == Event::object_end || event == Event::array_end)
            return true;
        open_.resize(std::size_t(depth));
        if (event == Event::key)
            return key_kept(depth, parsed.get_ref<const std::string &>());
        const bool kept = element_kept(depth);
        if (event == Event::object_start || event == Event::array_start) {
            open_.push_back(event == Event::array_start ? 0 : -1);
            // Below a product's members (texts) nothing is read.
            return kept && depth < 3;
        }
        return kept;
    }

private:
    // The members read: the reply's, those of `data` (the record's text, a new product), those
    // of each product in the list.
    static bool key_kept(int depth, const std::string &name)
    {
        switch (depth) {
        case 1: return name == "code" || name == "msg" || name == "data";
        case 2: return name == "productConfig" || name == "productId" || name == "secret";
        case 3: return name == "productId" || name == "secret";
        default: return false;
        }
    }
    // Of a list only the first two elements are read (the tool's product is the second); an
    // object's members are chosen by name.
    bool element_kept(int depth)
    {
        if (depth == 0)
            return true;
        int &count = open_[std::size_t(depth - 1)];
        return count < 0 || count++ < 2;
    }
    // Per open container: its elements so far when it is an array, -1 for an object.
    std::vector<int> open_;
};

// The record: its four members always, and of the others only as many as the "productConfig:"
// line can show before it is cut; their names in the order of their first appearance, which
// the line keeps.
class RecordFilter {
public:
    std::vector<std::string> order;

    bool operator()(int depth, Event event, Json &parsed)
    {
        if (event == Event::object_end || event == Event::array_end)
            return true;
        if (depth == 1 && event == Event::key) {
            const std::string &name = parsed.get_ref<const std::string &>();
            const bool read =
                name == "version" || name == "downloadpath" || name == "information" || name == "signature";
            value_read_ = read;
            if (seen_.count(name))
                return true;
            if (!read && budget_ <= 0)
                return false;
            --budget_;
            seen_.insert(name);
            order.push_back(name);
            return true;
        }
        if (depth == 1 && event == Event::value && value_read_)
            return true;
        return depth == 0 || budget_-- > 0;
    }

private:
    // Values kept beyond the four: each shows as at least two characters of a line cut at 500.
    int budget_ = 1000;
    bool value_read_ = false;
    std::unordered_set<std::string> seen_;
};

// Sends one call and answers the body of its 200 reply. Logs the line of a missing reply.
Result<QByteArray> call_service(bool post, const char *path, const Query &query, const QStringList &secrets)
{
    const QString url = build_url(path, query);
    HttpSession session(settings().ca_bundle);
    // The empty POST carries no form, so the client's automatic form media type is withheld.
    const HttpResponse r = post ? session.post(url, QByteArray(), {{"Content-Type", QByteArray()}}) : session.get(url);
    const Status reply = http_status(r, {QStringLiteral("the configuration service could not be reached: "),
                                         QStringLiteral("the configuration service answered with status "),
                                         QLatin1String(kConnectFailed)});
    if (!reply) {
        const QString reason = scrub(reply.error, secrets);
        log_error(HERE, reply.headline);
        log_error(HERE, reason);
        return Result<QByteArray>::fail(reply.kind, reason, reply.headline);
    }
    return Result<QByteArray>::ok(r.body);
}

// The reply object of a body. Logs the line of an unreadable reply.
Result<Json> reply_object(const QByteArray &body, const char *failed_line)
{
    if (nests_too_deep(body.constData(), body.constData() + body.size()))
        return unreadable<Json>(HERE, failed_line, QStringLiteral("The reply nests too deeply."));
    Json reply = Json::parse(body.constData(), body.constData() + body.size(), ReplyFilter(), false);
    if (reply.is_discarded())
        return unreadable<Json>(HERE, failed_line, QStringLiteral("The reply is not JSON."));
    if (!reply.is_object())
        return unreadable<Json>(HERE, failed_line, QStringLiteral("The reply is not a JSON object."));
    return Result<Json>::ok(std::move(reply));
}

QString missing_member(const char *owner, const char *member)
{
    return QStringLiteral("The %1 has no member \"%2\".").arg(QLatin1String(owner), QLatin1String(member));
}

bool code_is_one(const Json &reply)
{
    const Json &code = reply.at("code");
    return code.is_number() && code.get<double>() == 1.0;
}

// The reply's `data`, once its `code` says that the service did what was asked.
Result<Json> accepted_data(const QMessageLogger &at, const Result<Json> &reply, const char *failed_line)
{
    if (!reply)
        return reply;
    if (!reply->contains("code"))
        return unreadable<Json>(at, failed_line, missing_member("reply", "code"));
    if (!code_is_one(*reply)) {
        log_warning(at, QLatin1String(failed_line));
        return Result<Json>::fail(FailureKind::Refused,
                                  QStringLiteral("the configuration service refused the request"));
    }
    if (!reply->contains("data"))
        return unreadable<Json>(at, failed_line, missing_member("reply", "data"));
    return Result<Json>::ok(reply->at("data"));
}

// The common answer of the two calls whose result is the reply's `data`.
Result<Json> data_of(const Result<Json> &reply, const char *success_line, const char *failed_line)
{
    Result<Json> data = accepted_data(HERE, reply, failed_line);
    if (data)
        log_info(HERE, QLatin1String(success_line));
    return data;
}

void append_json_string(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    // UTF-16 code units: a character beyond U+FFFF comes out as its surrogate pair.
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u >= 0x20 && u <= 0x7E) {
                out.append(char(u));
            } else {
                out.append("\\u");
                out.append(hex[(u >> 12) & 0xF]);
                out.append(hex[(u >> 8) & 0xF]);
                out.append(hex[(u >> 4) & 0xF]);
                out.append(hex[u & 0xF]);
            }
        }
    }
    out.append('"');
}

void append_member(QByteArray &out, const char *key, const QString &value)
{
    if (out.size() > 1)
        out.append(", ");
    append_json_string(out, QLatin1String(key));
    out.append(": ");
    append_json_string(out, value);
}

QString log_quoted(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The start of a UTF-8 text, enough for `length` characters: a character takes at most four
// bytes, and a sequence split at the end lies past the characters kept.
QString text_start(const std::string &text, int length)
{
    const std::size_t bytes = std::min(text.size(), std::size_t(length) * 4 + 4);
    return cut_text(QString::fromUtf8(text.data(), int(bytes)), length);
}

// The record in the one-line form of the "productConfig:" log line: texts in single quotes,
// line breaks as escapes, other values as JSON; members in the order they came in. Only as much
// is made as the log line shows.
QString record_log_form(const Json &record, const std::vector<std::string> &order)
{
    QString line(QLatin1Char('{'));
    for (const std::string &name : order) {
        if (line.size() > kLogTextLength)
            break;
        const auto it = record.find(name);
        if (it == record.end())
            continue;
        if (line.size() > 1)
            line += QStringLiteral(", ");
        const QString value = it->is_string()
                                  ? log_quoted(text_start(it->get_ref<const std::string &>(), kLogTextLength))
                                  : text_start(it->dump(), kLogTextLength);
        line += log_quoted(text_start(name, kLogTextLength)) + QStringLiteral(": ") + value;
    }
    return line + QLatin1Char('}');
}

}  // namespace

QByteArray record_json(const ReleaseRecord &record)
{
    QByteArray out("{");
    append_member(out, "version", record.version);
    append_member(out, "downloadpath", record.downloadpath);
    append_member(out, "information", record.information);
    if (!record.signature.isEmpty())
        append_member(out, "signature", record.signature);
    out.append('}');
    return out;
}

QByteArray encoded_record(const ReleaseRecord &record)
{
    return record_json(record).toBase64();
}

Result<Json> create_new_product(const QString &name, const QString &desc, const QString &app_id,
                                const QString &app_secret)
{
    const Query query{{QStringLiteral("name"), url_text(name)},
                      {QStringLiteral("desc"), url_text(desc)},
                      {QStringLiteral("user_id"), app_id},
                      {QStringLiteral("app_id"), app_id},
                      {QStringLiteral("app_secret"), app_secret}};
    const Result<QByteArray> body = call_service(false, "/api/admin/user/product/add", query, {app_id, app_secret});
    if (!body)
        return Result<Json>::fail_from(body);
    return read_new_product_reply(*body);
}

Result<Json> read_new_product_reply(const QByteArray &body)
{
    return data_of(reply_object(body, kCreateFailed), kCreateSuccess, kCreateFailed);
}

Result<Json> get_product_list(const QString &app_id, const QString &app_secret)
{
    const Query query{{QStringLiteral("user_id"), app_id},
                      {QStringLiteral("app_id"), app_id},
                      {QStringLiteral("app_secret"), app_secret}};
    const Result<QByteArray> body = call_service(false, "/api/admin/user/product/list", query, {app_id, app_secret});
    if (!body)
        return Result<Json>::fail_from(body);
    return read_product_list_reply(*body);
}

Result<Json> read_product_list_reply(const QByteArray &body)
{
    return data_of(reply_object(body, kListFailed), kListSuccess, kListFailed);
}

Status set_remote_config(const QString &app_id, const QString &app_secret, const QString &product_secret,
                         const QString &product_id, const ReleaseRecord &config)
{
    const Query query{{QStringLiteral("user_id"), app_id},
                      {QStringLiteral("secret"), product_secret},
                      {QStringLiteral("product_id"), product_id},
                      {QStringLiteral("config"), QString::fromLatin1(encoded_record(config))},
                      {QStringLiteral("app_id"), app_id},
                      {QStringLiteral("app_secret"), app_secret}};
    const Result<QByteArray> body =
        call_service(true, "/api/remote_config/set", query, {app_id, app_secret, product_secret});
    if (!body)
        return Status::fail_from(body);
    return read_set_config_reply(*body);
}

Status read_set_config_reply(const QByteArray &body)
{
    const Result<Json> reply = reply_object(body, kSetFailed);
    if (!reply)
        return Status::fail_from(reply);
    if (!reply->contains("msg"))
        return Status::fail_from(unreadable<Json>(HERE, kSetFailed, missing_member("reply", "msg")));
    // The service confirms by its message alone; its code says nothing here.
    const Json &msg = reply->at("msg");
    if (!msg.is_string() || msg.get<std::string>() != kSetConfirmation) {
        log_warning(HERE, QLatin1String(kSetFailed));
        return Status::fail(FailureKind::Refused,
                            QStringLiteral("the configuration service did not confirm the new configuration"));
    }
    log_info(HERE, QLatin1String(kSetSuccess));
    return Status::ok();
}

Result<ReleaseRecord> get_remote_config(const QString &app_id, const QString &app_secret, const QString &product_secret,
                                        const QString &product_id)
{
    const Query query{{QStringLiteral("user_id"), app_id},
                      {QStringLiteral("secret"), product_secret},
                      {QStringLiteral("product_id"), product_id},
                      {QStringLiteral("app_id"), app_id},
                      {QStringLiteral("app_secret"), app_secret}};
    const Result<QByteArray> body =
        call_service(false, "/api/remote_config/get", query, {app_id, app_secret, product_secret});
    if (!body)
        return Result<ReleaseRecord>::fail_from(body);
    return read_remote_config_reply(*body);
}

Result<ReleaseRecord> read_remote_config_reply(const QByteArray &body)
{
    const Result<Json> reply = reply_object(body, kGetFailed);
    const Result<Json> accepted = accepted_data(HERE, reply, kGetFailed);
    if (!accepted)
        return Result<ReleaseRecord>::fail_from(accepted);
    const Json &data = *accepted;
    if (!data.is_object() || !data.contains("productConfig"))
        return unreadable<ReleaseRecord>(HERE, kGetFailed, missing_member("reply's data", "productConfig"));
    const Json &text = data.at("productConfig");
    if (!text.is_string())
        return unreadable<ReleaseRecord>(HERE, kGetFailed, QStringLiteral("The productConfig is not a text."));
    const std::string &json_text = text.get_ref<const std::string &>();
    if (nests_too_deep(json_text.data(), json_text.data() + json_text.size()))
        return unreadable<ReleaseRecord>(HERE, kGetFailed, QStringLiteral("The productConfig nests too deeply."));
    RecordFilter filter;
    std::vector<std::string> order;
    const Json record = Json::parse(
        json_text, [&filter](int depth, Event event, Json &parsed) { return filter(depth, event, parsed); }, false);
    order = std::move(filter.order);
    if (record.is_discarded() || !record.is_object())
        return unreadable<ReleaseRecord>(HERE, kGetFailed, QStringLiteral("The productConfig is not a JSON object."));

    ReleaseRecord result;
    const QList<QPair<const char *, QString *>> members{{"version", &result.version},
                                                        {"downloadpath", &result.downloadpath},
                                                        {"information", &result.information},
                                                        {"signature", &result.signature}};
    for (const auto &member : members) {
        const bool optional = member.second == &result.signature;
        if (!record.contains(member.first)) {
            if (optional)
                continue;
            return unreadable<ReleaseRecord>(HERE, kGetFailed, missing_member("record", member.first));
        }
        const Json &value = record.at(member.first);
        if (!value.is_string())
            return unreadable<ReleaseRecord>(
                HERE, kGetFailed,
                QStringLiteral("The record member \"%1\" is not a text.").arg(QLatin1String(member.first)));
        *member.second = QString::fromStdString(value.get<std::string>());
    }
    log_info(HERE, QLatin1String(kGetSuccess));
    log_info(HERE, cut_text(QStringLiteral("productConfig:") + record_log_form(record, order), kLogTextLength));
    return Result<ReleaseRecord>::ok(result);
}

Result<Product> own_product(const Json &list)
{
    if (!list.is_array())
        return Result<Product>::fail(FailureKind::Unreadable, QStringLiteral("the product list is not a list"));
    if (list.size() < 2)
        return Result<Product>::fail(FailureKind::Unreadable,
                                     QStringLiteral("the product list holds fewer than two products"));
    const Json &product = list.at(1);
    Product p;
    for (const auto &member : {QPair<const char *, QString *>{"productId", &p.product_id},
                               QPair<const char *, QString *>{"secret", &p.secret}}) {
        if (!product.is_object() || !product.contains(member.first) || !product.at(member.first).is_string())
            return Result<Product>::fail(
                FailureKind::Unreadable,
                QStringLiteral("the second product has no text member \"%1\"").arg(QLatin1String(member.first)));
        *member.second = QString::fromStdString(product.at(member.first).get<std::string>());
    }
    return Result<Product>::ok(p);
}
