#pragma once

#include "selfupdate/checkupdate.h"
#include "platform/result.h"

#include <QString>
#include <QStringList>

// What the maintainer asked for on the command line.
struct PublishOptions {
    bool help = false;
    QString help_text;

    // A release of the maintainer's own; without it the module's `config` is published.
    bool release = false;
    QString version;
    QString link;
    QString notes_file;
    bool unsigned_release = false;  // --unsigned: published without a signature on purpose

    // --settings: the file read under the environment; empty: the environment only.
    QString settings_file;

    // Signing: the package to sign with the sealed secret key, which adds `signature`; or,
    // instead of publishing, a new key pair sealed into generate_key.
    QString archive;
    QString secret_key;
    QString generate_key;
};

Result<PublishOptions> parse_options(const QStringList &arguments);

// The record to publish: the module's `config`, or the release the options describe.
Result<ReleaseRecord> release_record(const PublishOptions &options);

// Reads the product list with the maintainer's credentials and sets the record of the tool's
// product (the second of the list).
Status publish_release(const ReleaseRecord &record);

// The whole entry; answers the exit status. The only place where a failure becomes status 1.
int run_publisher(const QStringList &arguments);
