#pragma once

#include <QString>

// Every setting of the tool, read once: the environment over "tonquill.ini" in the
// working directory over the built-in defaults.
struct Settings {
    QString parse_service_host;
    QString config_api_host;
    QString share_site_host;
    QString kugou_host;
    QString migu_host;
    QString netease_host;
    QString ca_bundle;          // empty: the system trust store
    QString app_id;             // no built-in value
    QString app_secret;         // no built-in value
    QString update_public_key;  // Base64 of 32 bytes; empty when none is configured
};

// The settings of this process, read at the first call.
const Settings &settings();

// Reads the settings again; for tests that point the tool at their own servers.
void reload_settings();
