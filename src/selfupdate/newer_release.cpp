// The steps before the update dialog: read the published record and compare versions.
#include "selfupdate/newer_release.h"

#include "platform/settings.h"

#include <QDebug>

#include <algorithm>
#include <optional>

namespace {

const char kSkipNoRecord[] = "Can not read the release record, skip update!";
const char kSkipNoCredentials[] = "No credentials for the configuration service, skip update!";

using Answer = Result<std::optional<ReleaseRecord>>;

// A failed call: the network failures travel on as they are (their line is logged), the rest
// mean that no record could be read.
Answer no_record(FailureKind kind, const QString &reason, const QString &headline = QString())
{
    if (is_network_failure(kind))
        return Answer::fail(kind, reason, headline);
    qWarning(kSkipNoRecord);
    QString text = QString::fromLatin1(kSkipNoRecord);
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    return Answer::fail(FailureKind::Unreadable, text);
}

}  // namespace

bool published_is_newer(const QString &running, const QString &published)
{
    if (published == running) {
        qInfo("Version is equal, skip update!");
        return false;
    }
    const QStringList r = running.split(QLatin1Char('.'));
    const QStringList p = published.split(QLatin1Char('.'));
    for (int i = 0; i < r.size(); ++i) {
        // A published version that runs out early counts its missing components as empty.
        const QString published_part = i < p.size() ? p.at(i) : QString();
        qInfo().noquote() << r.at(i) + QLatin1Char(':') + published_part;
        const int order = QString::compare(r.at(i), published_part, Qt::CaseSensitive);
        if (order < 0) {
            qInfo().noquote() << QStringLiteral("Need to update! V") + published;
            return true;
        }
        if (order > 0) {
            qInfo("Don't have to update!");
            return false;
        }
    }
    return false;
}

namespace {

// A component of ASCII digits without its leading zeros; none when it is not such a number.
std::optional<QString> decimal(const QString &component)
{
    if (component.isEmpty())
        return std::nullopt;
    for (const QChar c : component)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    int k = 0;
    while (k + 1 < component.size() && component.at(k) == QLatin1Char('0'))
        ++k;
    return component.mid(k);
}

}  // namespace

bool numerically_older(const QString &published, const QString &running)
{
    const QStringList p = published.split(QLatin1Char('.'));
    const QStringList r = running.split(QLatin1Char('.'));
    QStringList pn;
    QStringList rn;
    for (const QString &c : p) {
        const std::optional<QString> d = decimal(c);
        if (!d)
            return false;
        pn << *d;
    }
    for (const QString &c : r) {
        const std::optional<QString> d = decimal(c);
        if (!d)
            return false;
        rn << *d;
    }
    // Compared as digit texts, so that no component is too long for a number type.
    for (int i = 0; i < std::max(pn.size(), rn.size()); ++i) {
        const QString a = i < pn.size() ? pn.at(i) : QStringLiteral("0");
        const QString b = i < rn.size() ? rn.at(i) : QStringLiteral("0");
        if (a.size() != b.size())
            return a.size() < b.size();
        if (a != b)
            return a < b;
    }
    return false;
}

Status check_version_names_a_file(const QString &version)
{
    const bool plain = !version.isEmpty() && version != QLatin1String(".") && version != QLatin1String("..") &&
                       !version.contains(QLatin1Char('/')) && !version.contains(QLatin1Char('\\')) &&
                       !version.contains(QLatin1Char(':')) && !version.contains(QChar(0));
    if (plain)
        return Status::ok();
    return Status::fail(FailureKind::Unreadable,
                        QStringLiteral("the version text \"%1\" can not name the package file").arg(version));
}

Result<std::optional<ReleaseRecord>> find_newer_release(const QString &running_version)
{
    const Settings &s = settings();
    if (s.app_id.isEmpty() || s.app_secret.isEmpty()) {
        qWarning(kSkipNoCredentials);
        return Answer::fail(FailureKind::Local, QString::fromLatin1(kSkipNoCredentials));
    }
    const Result<nlohmann::json> list = get_product_list(s.app_id, s.app_secret);
    if (!list)
        return no_record(list.kind, list.error, list.headline);
    const Result<Product> product = own_product(*list);
    if (!product)
        return no_record(FailureKind::Unreadable, product.error);
    const Result<ReleaseRecord> record =
        get_remote_config(s.app_id, s.app_secret, product->secret, product->product_id);
    if (!record)
        return no_record(record.kind, record.error, record.headline);
    if (!published_is_newer(running_version, record->version))
        return Answer::ok(std::nullopt);
    return Answer::ok(*record);
}
