#include "downloader/parse_service_client.h"

#include "downloader/lazy_session.h"
#include "platform/form.h"
#include "platform/settings.h"

#include <QDebug>

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/94.0.4606.71 Safari/537.36 Edg/94.0.992.38";

}  // namespace

ParseOutcome ParseServiceClient::fetch(const QMessageLogger &at, const QString &input, const QString &filter,
                                       const QString &type)
{
    const QByteArray body = form_body({{QStringLiteral("input"), input},
                                       {QStringLiteral("filter"), filter},
                                       {QStringLiteral("type"), type},
                                       {QStringLiteral("page"), QStringLiteral("1")}});
    const HttpHeaders headers = {
        {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Content-Length", QByteArray::number(body.size())},
        {"User-Agent", kUserAgent},
    };

    const HttpResponse reply = session_.get().post(request_url(), body, headers);
    // Stopped by the caller (abort_transfers): nothing failed, so nothing is logged.
    if (reply.aborted)
        return ParseOutcome{0, reply.error, {}};
    const Status reached = http_status(reply, {QStringLiteral("The parse service could not be reached: ")});
    if (!reached) {
        at.critical().noquote() << reached.error;
        return ParseOutcome{0, reached.error, {}};
    }
    return ParseReplyReader().read(at, reply);
}

QString ParseServiceClient::request_url()
{
    return QStringLiteral("https://") + settings().parse_service_host + QStringLiteral("/");
}
