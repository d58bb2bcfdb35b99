#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

#include <optional>

#ifndef TONQUILL_DEFAULT_UPDATE_PUBLIC_KEY
#define TONQUILL_DEFAULT_UPDATE_PUBLIC_KEY ""
#endif

namespace {

QMutex g_mutex;
std::optional<Settings> g_settings;

QString pick(const QSettings *ini, const char *key, const QString &fallback)
{
    const QByteArray env = qgetenv(key);
    if (!env.isEmpty())
        return QString::fromUtf8(env).trimmed();
    if (ini && ini->contains(QLatin1String(key)))
        return ini->value(QLatin1String(key)).toString().trimmed();
    return fallback;
}

Settings read_all()
{
    std::optional<QSettings> ini;
    const QString ini_path = QDir::current().absoluteFilePath(QStringLiteral("tonquill.ini"));
    if (QFileInfo(ini_path).isFile())
        ini.emplace(ini_path, QSettings::IniFormat);
    const QSettings *i = ini ? &*ini : nullptr;

    Settings s;
    s.parse_service_host = pick(i, "TONQUILL_PARSE_SERVICE_HOST", QStringLiteral("parse.tonquill.invalid"));
    s.config_api_host = pick(i, "TONQUILL_CONFIG_API_HOST", QStringLiteral("config.tonquill.invalid"));
    s.share_site_host = pick(i, "TONQUILL_SHARE_SITE_HOST", QStringLiteral("www.lanzoui.com"));
    s.kugou_host = pick(i, "TONQUILL_KUGOU_HOST", QStringLiteral("www.kugou.com"));
    s.migu_host = pick(i, "TONQUILL_MIGU_HOST", QStringLiteral("music.migu.cn"));
    s.netease_host = pick(i, "TONQUILL_NETEASE_HOST", QStringLiteral("music.163.com"));
    s.ca_bundle = pick(i, "TONQUILL_CA_BUNDLE", QString());
    s.app_id = pick(i, "TONQUILL_APP_ID", QString());
    s.app_secret = pick(i, "TONQUILL_APP_SECRET", QString());
    s.update_public_key = pick(i, "TONQUILL_UPDATE_PUBLIC_KEY",
                               QStringLiteral(TONQUILL_DEFAULT_UPDATE_PUBLIC_KEY));
    return s;
}

} // namespace

const Settings &settings()
{
    QMutexLocker lock(&g_mutex);
    if (!g_settings)
        g_settings = read_all();
    return *g_settings;
}

void reload_settings()
{
    QMutexLocker lock(&g_mutex);
    g_settings = read_all();
}
