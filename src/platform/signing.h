#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Update packages are signed with Ed25519ph (libsodium's multi-part signing) over the version
// text in UTF-8, one line feed, then the package's bytes. Binding the version means an old
// signed package cannot be offered again as a newer release.

// Fails when the version text could make "version, line feed, package" read two ways, or show
// as something else in a log line or the dialog: a character that does not print (C0 and C1
// controls, DEL, the line and paragraph separators, the bidirectional controls), or more than
// 64 characters. The reason names the cause.
Status check_version_text(const QString &version);

// Strict standard padded Base64 of a 32-byte public key / a 64-byte signature.
Result<QByteArray> decode_public_key(const QString &base64);
Result<QByteArray> decode_signature(const QString &base64);

// Checks a package while it streams: add() each piece, then verify() once.
class PackageVerifier {
public:
    PackageVerifier(const QByteArray &public_key, const QString &version);
    ~PackageVerifier();
    PackageVerifier(const PackageVerifier &) = delete;
    PackageVerifier &operator=(const PackageVerifier &) = delete;

    void add(const char *data, size_t size);
    bool verify(const QByteArray &signature);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Signs a package the same way: add() each piece, then finish() answers the 64 bytes.
class PackageSigner {
public:
    PackageSigner(const QByteArray &secret_key, const QString &version);
    ~PackageSigner();
    PackageSigner(const PackageSigner &) = delete;
    PackageSigner &operator=(const PackageSigner &) = delete;

    void add(const char *data, size_t size);
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Signs a package file, read in pieces; answers the signature in padded Base64.
Result<QString> sign_package_file(const QString &path, const QString &version, const QByteArray &secret_key);

struct SigningKeyPair {
    QByteArray public_key;  // 32 bytes
    QByteArray secret_key;  // 64 bytes
};
SigningKeyPair generate_signing_key_pair();

// The secret key sealed with a key derived from the passphrase (Argon2id, then secretbox),
// in the form the key file holds; and opened again. A wrong passphrase is a failure.
QByteArray seal_secret_key(const QByteArray &secret_key, const QByteArray &passphrase);
Result<QByteArray> open_secret_key(const QByteArray &sealed, const QByteArray &passphrase);

// Overwrites the bytes before they are freed, for secrets.
void wipe(QByteArray &bytes);
