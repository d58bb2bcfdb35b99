#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Every setting of the tool, read once: the environment over the settings file ("tonquill.ini"
// in the working directory unless use_settings_file() names another) over the built-in
// defaults. The update key is the exception: it comes from the build or the environment only,
// and a key line in the file is ignored with a warning.
struct Settings {
    QString parse_service_host;
    QString config_api_host;
    QString share_site_host;
    QString kugou_host;
    QString migu_host;
    QString netease_host;
    QString ca_bundle;                // empty: the system trust store
    QString app_id;                   // no built-in value
    QString app_secret;               // no built-in value
    QString update_public_key;        // Base64 of 32 bytes; empty when none is configured
    QString log_file;                 // where log lines go besides standard error; empty: nowhere
    QString tag_songs;                // "1" or "0" wins over the user's own choice; empty: not set
    QString save_folder;              // the folder songs go to, over the user's own choice; empty: not set
    QString parallel_downloads_text;  // as given; parallel_downloads holds what it means
    int parallel_downloads = 4;       // songs of a batch in flight at once, 1 to 8
    bool update_key_from_environment = false;
};

// The settings of this process, read at the first call. Each line of "tonquill.ini" that
// could not be used is logged at WARNING then.
const Settings &settings();

// Reads the settings again; for tests that point the tool at their own servers.
void reload_settings();

// The file read under the environment from now on, instead of "tonquill.ini" in the working
// directory: a named file, or none at all (an empty path). Reads the settings again.
void use_settings_file(const QString &path);

// What a settings file holds: one "KEY=value" per line, UTF-8, key and value trimmed of
// spaces and otherwise taken literally; lines starting with "#" or ";" are comments.
struct SettingsFile {
    QList<QPair<QString, QString>> values;  // known keys, in file order; a later line wins
    QStringList warnings;                   // one per line that was not used, naming it
};

// Reads the content of the settings file `file_name` (used in the warnings).
SettingsFile parse_settings_file(const QByteArray &content, const QString &file_name);

// The names of every setting, in the order of the README's table.
QStringList setting_names();
