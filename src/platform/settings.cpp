#include "platform/settings.h"

#include "platform/log_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextCodec>

#include <optional>

#ifndef TONQUILL_DEFAULT_UPDATE_PUBLIC_KEY
#define TONQUILL_DEFAULT_UPDATE_PUBLIC_KEY ""
#endif

namespace {

const char kFileName[] = "tonquill.ini";
const char kUpdateKey[] = "TONQUILL_UPDATE_PUBLIC_KEY";

struct Key {
    const char *name;
    QString Settings::*field;
    QString fallback;
};

const QList<Key> &keys()
{
    static const QList<Key> table{
        {"TONQUILL_PARSE_SERVICE_HOST", &Settings::parse_service_host, QStringLiteral("parse.tonquill.invalid")},
        {"TONQUILL_CONFIG_API_HOST", &Settings::config_api_host, QStringLiteral("config.tonquill.invalid")},
        {"TONQUILL_SHARE_SITE_HOST", &Settings::share_site_host, QStringLiteral("www.lanzoui.com")},
        {"TONQUILL_KUGOU_HOST", &Settings::kugou_host, QStringLiteral("www.kugou.com")},
        {"TONQUILL_MIGU_HOST", &Settings::migu_host, QStringLiteral("music.migu.cn")},
        {"TONQUILL_NETEASE_HOST", &Settings::netease_host, QStringLiteral("music.163.com")},
        {"TONQUILL_CA_BUNDLE", &Settings::ca_bundle, QString()},
        {"TONQUILL_APP_ID", &Settings::app_id, QString()},
        {"TONQUILL_APP_SECRET", &Settings::app_secret, QString()},
        {"TONQUILL_UPDATE_PUBLIC_KEY", &Settings::update_public_key,
         QStringLiteral(TONQUILL_DEFAULT_UPDATE_PUBLIC_KEY)},
        {"TONQUILL_LOG_FILE", &Settings::log_file, default_log_file_name()},
        {"TONQUILL_TAG_SONGS", &Settings::tag_songs, QString()},
        {"TONQUILL_SAVE_FOLDER", &Settings::save_folder, QString()},
        {"TONQUILL_PARALLEL_DOWNLOADS", &Settings::parallel_downloads_text, QString()},
    };
    return table;
}

bool is_known(const QString &name)
{
    for (const Key &key : keys())
        if (name == QLatin1String(key.name))
            return true;
    return false;
}

// Spaces and tabs only: a value may end in any other character a user typed.
QString trim_spaces(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && (text.at(begin) == QLatin1Char(' ') || text.at(begin) == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    return text.mid(begin, end - begin);
}

// A line without "=" may hold a credential typed without its "=", perhaps right after its key,
// so only the longest setting name that the line begins with is repeated in the warning.
QString named_part(const QString &line)
{
    QString name;
    for (const Key &key : keys()) {
        const QLatin1String candidate(key.name);
        if (line.startsWith(candidate) && candidate.size() > name.size())
            name = candidate;
    }
    return name;
}

struct Read {
    Settings settings;
    QStringList warnings;
};

// None: "tonquill.ini" in the working directory; an empty path: no file at all.
std::optional<QString> &chosen_file()
{
    static std::optional<QString> path;
    return path;
}

constexpr int kParallelDefault = 4;
constexpr int kParallelMin = 1;
constexpr int kParallelMax = 8;

// A count out of range is brought to the nearest one allowed; anything else that is not a whole
// number leaves the default. Both are named, so the user learns what acts.
void read_parallel_downloads(Read &read)
{
    const QString &text = read.settings.parallel_downloads_text;
    int &count = read.settings.parallel_downloads;
    count = kParallelDefault;
    if (text.isEmpty())
        return;
    bool number = false;
    qlonglong value = text.toLongLong(&number, 10);
    // Digits past what a number holds are still a count, a large one.
    if (!number && QRegularExpression(QStringLiteral("^[+-]?[0-9]+$")).match(text).hasMatch()) {
        number = true;
        value = text.startsWith(QLatin1Char('-')) ? -1 : qlonglong(kParallelMax) + 1;
    }
    if (!number) {
        read.warnings
            << QStringLiteral("TONQUILL_PARALLEL_DOWNLOADS is not a whole number, %1 is used").arg(kParallelDefault);
        return;
    }
    if (value < kParallelMin || value > kParallelMax) {
        count = value < kParallelMin ? kParallelMin : kParallelMax;
        read.warnings << QStringLiteral("TONQUILL_PARALLEL_DOWNLOADS is outside %1 to %2, %3 is used")
                             .arg(kParallelMin)
                             .arg(kParallelMax)
                             .arg(count);
        return;
    }
    count = int(value);
}

Read read_all()
{
    Read read;
    SettingsFile file;
    // The tool reads tonquill.ini in its folder; the publisher names its own file, or none.
    const std::optional<QString> &chosen = chosen_file();
    const QString path = chosen ? *chosen : QDir::current().absoluteFilePath(QLatin1String(kFileName));
    const QString name = chosen ? QDir::toNativeSeparators(*chosen) : QLatin1String(kFileName);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            file = parse_settings_file(f.readAll(), name);
        else
            file.warnings << QStringLiteral("%1 can not be read: %2").arg(name, f.errorString());
    }
    read.warnings = file.warnings;

    for (const Key &key : keys()) {
        QString value;
        const QByteArray env = qgetenv(key.name);
        if (!env.isEmpty())
            value = QString::fromUtf8(env).trimmed();
        // A file beside the program could swap the key and have a foreign package installed.
        if (key.field == &Settings::update_public_key) {
            read.settings.update_key_from_environment = !value.isEmpty();
            for (const auto &entry : file.values)
                if (entry.first == QLatin1String(kUpdateKey)) {
                    read.warnings << QStringLiteral("The update key in %1 is ignored: it comes only from the build or "
                                                    "the environment.")
                                         .arg(name);
                    break;
                }
        } else if (value.isEmpty()) {
            for (const auto &entry : file.values)
                if (entry.first == QLatin1String(key.name))
                    value = entry.second;
        }
        // An empty value, in the environment or the file, leaves the built-in one.
        read.settings.*key.field = value.isEmpty() ? key.fallback : value;
    }
    // The user expects a switch to act, so a value that is neither is named, not guessed.
    QString &tag_songs = read.settings.tag_songs;
    if (!tag_songs.isEmpty() && tag_songs != QLatin1String("1") && tag_songs != QLatin1String("0")) {
        read.warnings << QStringLiteral("TONQUILL_TAG_SONGS is neither \"1\" nor \"0\" and is ignored");
        tag_songs.clear();
    }
    read_parallel_downloads(read);
    return read;
}

QMutex &settings_mutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<Settings> &stored()
{
    static std::optional<Settings> s;
    return s;
}

// Reads the settings into the store, from `file` from now on when one is given; with
// `first_only`, only when it holds none yet. The warnings are logged after the lock is released.
void read_into_store(bool first_only, const std::optional<QString> &file = std::nullopt)
{
    QStringList warnings;
    {
        QMutexLocker lock(&settings_mutex());
        if (first_only && stored())
            return;
        if (file)
            chosen_file() = *file;
        Read read = read_all();
        stored() = std::move(read.settings);
        warnings = read.warnings;
    }
    for (const QString &warning : qAsConst(warnings))
        qWarning().noquote() << warning;
}

}  // namespace

SettingsFile parse_settings_file(const QByteArray &content, const QString &file_name)
{
    SettingsFile out;
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);  // Notepad's UTF-8 mark
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QByteArray raw = lines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        QTextCodec::ConverterState state;
        const QString line = trim_spaces(utf8->toUnicode(raw.constData(), raw.size(), &state));
        // A character cut off at the line end is not counted as invalid but held back.
        if (state.invalidChars > 0 || state.remainingChars > 0) {
            out.warnings << QStringLiteral("%1 line %2 is not UTF-8 text, ignored").arg(file_name).arg(number);
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            const QString name = named_part(line);
            out.warnings << QStringLiteral("%1 line %2 has no \"=\", ignored%3")
                                .arg(file_name)
                                .arg(number)
                                .arg(name.isEmpty() ? QString() : QStringLiteral(": ") + name);
            continue;
        }
        const QString key = trim_spaces(line.left(equals));
        const QString value = trim_spaces(line.mid(equals + 1));
        if (!is_known(key)) {
            out.warnings
                << QStringLiteral("%1 line %2: unknown setting \"%3\", ignored").arg(file_name).arg(number).arg(key);
            continue;
        }
        for (const auto &entry : qAsConst(out.values))
            if (entry.first == key) {
                out.warnings << QStringLiteral("%1 line %2 sets %3 again, the later line wins")
                                    .arg(file_name)
                                    .arg(number)
                                    .arg(key);
                break;
            }
        out.values.append({key, value});
    }
    return out;
}

QStringList setting_names()
{
    QStringList names;
    for (const Key &key : keys())
        names << QLatin1String(key.name);
    return names;
}

const Settings &settings()
{
    read_into_store(true);
    return *stored();
}

void reload_settings()
{
    read_into_store(false);
}

void use_settings_file(const QString &path)
{
    read_into_store(false, path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath());
}
