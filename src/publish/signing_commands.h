#pragma once

#include "platform/result.h"

#include <QString>

// Makes a new signing key pair. The secret key is sealed with a passphrase into
// `secret_key_file` (readable by its owner only; an existing file is never replaced) and is
// never shown; answers the public key in padded Base64.
Result<QString> generate_signing_key(const QString &secret_key_file);

// The signature of a release package for its version, made with the secret key opened from
// its sealed file; padded Base64, the record's `signature`.
Result<QString> sign_release_package(const QString &archive, const QString &version, const QString &secret_key_file);
