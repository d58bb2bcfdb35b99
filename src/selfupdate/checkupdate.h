#pragma once

#include "platform/result.h"

#include <QByteArray>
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

// The two members of a product that the tool reads.
struct Product {
    QString product_id;  // `productId`
    QString secret;      // `secret`
};

// Each operation logs its own lines and answers a value or a failure (Status: not 200;
// Transport: no reply; Unreadable: not JSON or a member missing; Refused: the success test
// failed). None ends the process. Failure texts never hold the credentials.

// The new product (`data` of the reply).
Result<nlohmann::json> create_new_product(const QString &name, const QString &desc, const QString &app_id,
                                          const QString &app_secret);
// The product list (`data` of the reply): its first two products with the members the tool
// reads (`productId`, `secret`); the rest of a reply is skipped as it is read.
Result<nlohmann::json> get_product_list(const QString &app_id, const QString &app_secret);
// Done when the service confirmed the new configuration (its `msg`), Refused when it did not.
Status set_remote_config(const QString &app_id, const QString &app_secret, const QString &product_secret,
                         const QString &product_id, const ReleaseRecord &config);
// The stored record; `signature` is empty when the record has none.
Result<ReleaseRecord> get_remote_config(const QString &app_id, const QString &app_secret, const QString &product_secret,
                                        const QString &product_id);

// The readers of the four calls' replies (the body of a 200 reply), as the calls use them;
// they log the same lines.
Result<nlohmann::json> read_new_product_reply(const QByteArray &body);
Result<nlohmann::json> read_product_list_reply(const QByteArray &body);
Status read_set_config_reply(const QByteArray &body);
Result<ReleaseRecord> read_remote_config_reply(const QByteArray &body);

// The tool's own product: the second item of a product list. Logs nothing.
Result<Product> own_product(const nlohmann::json &list);

// The record as one line of ASCII JSON, and that line in padded Base64 (the `config` value).
QByteArray record_json(const ReleaseRecord &record);
QByteArray encoded_record(const ReleaseRecord &record);
