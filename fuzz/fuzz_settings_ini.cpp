// A "tonquill.ini" as the tool reads it at start, alone and merged with an environment: the
// input's first line holds environment values ("KEY=value" cut at each byte 0x01), the rest is
// the file.
#include "fuzz_support.h"

#include "platform/settings.h"

#include <QHash>

namespace {

// Whether `value` stands in `content` as the rest of a line, up to spaces and tabs before the
// line end: a value is taken as written.
bool ends_a_line(const QByteArray &content, const QByteArray &value)
{
    for (int at = content.indexOf(value); at >= 0; at = content.indexOf(value, at + 1)) {
        int end = at + value.size();
        while (end < content.size() && (content.at(end) == ' ' || content.at(end) == '\t'))
            ++end;
        if (end < content.size() && content.at(end) == '\r')
            ++end;
        if (end == content.size() || content.at(end) == '\n')
            return true;
    }
    return false;
}

// Every setting's value in the order of setting_names().
QStringList values_of(const Settings &s)
{
    return {s.parse_service_host, s.config_api_host,        s.share_site_host, s.kugou_host,
            s.migu_host,          s.netease_host,           s.ca_bundle,       s.app_id,
            s.app_secret,         s.update_public_key,      s.log_file,        s.tag_songs,
            s.save_folder,        s.parallel_downloads_text};
}

QStringList &defaults()
{
    static QStringList values;
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    if (!fuzz_files_init())
        return 1;
    for (const QString &name : setting_names())
        qunsetenv(name.toUtf8().constData());
    use_settings_file(QString());
    defaults() = values_of(settings());
    if (defaults().size() != setting_names().size())
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 2);
    const QByteArray content = parts.at(1);
    const SettingsFile file = parse_settings_file(content, QStringLiteral("tonquill.ini"));

    const QStringList names = setting_names();
    for (const auto &entry : file.values) {
        FUZZ_CHECK(names.contains(entry.first));
        const QByteArray value = entry.second.toUtf8();
        FUZZ_CHECK(!value.startsWith(' ') && !value.endsWith(' ') && !value.startsWith('\t') && !value.endsWith('\t'));
        if (!value.isEmpty())
            FUZZ_CHECK(ends_a_line(content, value));
    }

    // Merged: a value in the environment wins over the file, whose later line wins over an
    // earlier one; an empty value leaves the built-in one. The update key never comes from the file.
    QHash<QString, QByteArray> environment;
    for (const QByteArray &entry : parts.at(0).split('\x01')) {
        const int equals = entry.indexOf('=');
        if (equals <= 0)
            continue;
        QByteArray value = entry.mid(equals + 1);
        value.replace('\0', "");
        environment.insert(QString::fromLatin1(entry.left(equals)), value);
    }
    const QString path = fuzz_fresh_folder(QStringLiteral("tonquill.ini"), content);
    FUZZ_CHECK(!path.isEmpty());
    for (const QString &name : names) {
        const QByteArray variable = name.toUtf8();
        if (environment.contains(name))
            qputenv(variable.constData(), environment.value(name));
        else
            qunsetenv(variable.constData());
    }
    use_settings_file(path);
    const QStringList merged = values_of(settings());
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        QString expected = QString::fromUtf8(environment.value(name)).trimmed();
        if (expected.isEmpty() && name != QLatin1String("TONQUILL_UPDATE_PUBLIC_KEY"))
            for (const auto &entry : file.values)
                if (entry.first == name)
                    expected = entry.second;
        if (expected.isEmpty())
            expected = defaults().at(i);
        if (name == QLatin1String("TONQUILL_TAG_SONGS") && expected != QLatin1String("1") &&
            expected != QLatin1String("0"))
            expected.clear();
        FUZZ_CHECK(merged.at(i) == expected);
    }
    FUZZ_CHECK(settings().update_key_from_environment ==
               !QString::fromUtf8(environment.value(QStringLiteral("TONQUILL_UPDATE_PUBLIC_KEY"))).trimmed().isEmpty());
    return 0;
}
