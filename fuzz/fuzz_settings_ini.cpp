// A "tonquill.ini" in the working directory, read as the tool reads its settings at start.
#include "fuzz_support.h"

#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    // The environment wins over the file; none of it may hide what the file says.
    for (const char *key : {"TONQUILL_PARSE_SERVICE_HOST", "TONQUILL_CONFIG_API_HOST", "TONQUILL_SHARE_SITE_HOST",
                            "TONQUILL_KUGOU_HOST", "TONQUILL_MIGU_HOST", "TONQUILL_NETEASE_HOST",
                            "TONQUILL_CA_BUNDLE", "TONQUILL_APP_ID", "TONQUILL_APP_SECRET",
                            "TONQUILL_UPDATE_PUBLIC_KEY"})
        qunsetenv(key);
    static QTemporaryDir dir;
    return dir.isValid() && QDir::setCurrent(dir.path()) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile ini(QStringLiteral("tonquill.ini"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(fuzz_input(data, size)) != qint64(size))
            fuzz_fail("tonquill.ini could be written", __FILE__, __LINE__);
    }
    reload_settings();
    const Settings &s = settings();
    for (const QString *value : {&s.parse_service_host, &s.config_api_host, &s.share_site_host, &s.kugou_host,
                                 &s.migu_host, &s.netease_host, &s.ca_bundle, &s.app_id, &s.app_secret,
                                 &s.update_public_key})
        FUZZ_CHECK(*value == value->trimmed());
    return 0;
}
