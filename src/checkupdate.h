#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

// The release record kept at the remote-configuration service. `signature` is optional: Base64
// of the package's Ed25519ph signature, written after the three members when present.
struct ReleaseRecord {
    QString version;
    QString downloadpath;
    QString information;
    QString signature;
};

// The record the publisher entry publishes when it is given no options.
extern const ReleaseRecord config;

Result<nlohmann::ordered_json> create_new_product(const QString &name, const QString &desc,
                                                  const QString &app_id, const QString &app_secret);
Result<nlohmann::ordered_json> get_product_list(const QString &app_id, const QString &app_secret);
Result<bool> set_remote_config(const QString &app_id, const QString &app_secret,
                               const QString &product_secret, const QString &product_id,
                               const ReleaseRecord &config);
Result<ReleaseRecord> get_remote_config(const QString &app_id, const QString &app_secret,
                                        const QString &product_secret, const QString &product_id);

// The record as one line of ASCII JSON, and that line in padded Base64 (the `config` value).
QByteArray record_json(const ReleaseRecord &record);
QByteArray encoded_record(const ReleaseRecord &record);
