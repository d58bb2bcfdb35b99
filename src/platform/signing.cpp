#include "platform/signing.h"

#include "platform/printable.h"

#include <QFile>
#include <QVector>
#include <QtEndian>

#include <sodium.h>

namespace {

// Key file: this tag, the salt, the Argon2id limits (two little-endian 64-bit numbers), the
// nonce, then the sealed secret key.
const QByteArray kKeyFileTag = QByteArrayLiteral("TONQUILL-SIGNING-KEY-1\n");

void ensure_sodium()
{
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
}

Result<QByteArray> decode_fixed(const QString &base64, int size, const QString &what)
{
    const QByteArray text = base64.trimmed().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Only the standard padded form: decoding and encoding again must give the same text.
    if (text.isEmpty() || !decoded || decoded.decoded.size() != size || decoded.decoded.toBase64() != text)
        return Result<QByteArray>::fail(FailureKind::Unreadable,
                                        QStringLiteral("the %1 is not Base64 of %2 bytes").arg(what).arg(size));
    return Result<QByteArray>::ok(decoded.decoded);
}

QByteArray signed_prefix(const QString &version)
{
    return version.toUtf8() + '\n';
}

bool derive_key(unsigned char *key, const QByteArray &passphrase, const unsigned char *salt,
                unsigned long long opslimit, size_t memlimit)
{
    return crypto_pwhash(key, crypto_secretbox_KEYBYTES, passphrase.constData(),
                         static_cast<unsigned long long>(passphrase.size()), salt, opslimit, memlimit,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        bytes.detach();
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

Status check_version_text(const QString &version)
{
    constexpr int kLongest = 64;
    if (const std::optional<uint> c = first_unprintable(version))
        return Status::fail(FailureKind::Refused,
                            QStringLiteral("the version text holds the control character %1").arg(code_point_name(*c)));
    if (version.toUcs4().size() > kLongest)
        return Status::fail(FailureKind::Refused,
                            QStringLiteral("the version text is longer than %1 characters").arg(kLongest));
    return Status::ok();
}

Result<QByteArray> decode_public_key(const QString &base64)
{
    return decode_fixed(base64, crypto_sign_PUBLICKEYBYTES, QStringLiteral("update public key"));
}

Result<QByteArray> decode_signature(const QString &base64)
{
    return decode_fixed(base64, crypto_sign_BYTES, QStringLiteral("package signature"));
}

struct PackageVerifier::Impl {
    crypto_sign_state state;
    QByteArray public_key;
    bool used = false;
};

PackageVerifier::PackageVerifier(const QByteArray &public_key, const QString &version) : d(new Impl)
{
    ensure_sodium();
    d->public_key = public_key;
    crypto_sign_init(&d->state);
    const QByteArray prefix = signed_prefix(version);
    add(prefix.constData(), size_t(prefix.size()));
}

PackageVerifier::~PackageVerifier() = default;

void PackageVerifier::add(const char *data, size_t size)
{
    crypto_sign_update(&d->state, reinterpret_cast<const unsigned char *>(data), size);
}

bool PackageVerifier::verify(const QByteArray &signature)
{
    if (d->used || signature.size() != crypto_sign_BYTES || d->public_key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    d->used = true;
    // final_verify takes a non-const signature pointer; hand it a copy.
    QByteArray sig = signature;
    return crypto_sign_final_verify(&d->state, reinterpret_cast<unsigned char *>(sig.data()),
                                    reinterpret_cast<const unsigned char *>(d->public_key.constData())) == 0;
}

struct PackageSigner::Impl {
    crypto_sign_state state;
    QByteArray secret_key;
    ~Impl() { wipe(secret_key); }
};

PackageSigner::PackageSigner(const QByteArray &secret_key, const QString &version) : d(new Impl)
{
    ensure_sodium();
    d->secret_key = secret_key;
    crypto_sign_init(&d->state);
    const QByteArray prefix = signed_prefix(version);
    add(prefix.constData(), size_t(prefix.size()));
}

PackageSigner::~PackageSigner() = default;

void PackageSigner::add(const char *data, size_t size)
{
    crypto_sign_update(&d->state, reinterpret_cast<const unsigned char *>(data), size);
}

QByteArray PackageSigner::finish()
{
    if (d->secret_key.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&d->state, reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(d->secret_key.constData()));
    return sig;
}

Result<QString> sign_package_file(const QString &path, const QString &version, const QByteArray &secret_key)
{
    if (secret_key.size() != crypto_sign_SECRETKEYBYTES)
        return Result<QString>::fail(FailureKind::Local, QStringLiteral("the secret key has the wrong size"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString>::fail(FailureKind::Local,
                                     QStringLiteral("can not read %1: %2").arg(path, file.errorString()));
    PackageSigner signer(secret_key, version);
    QByteArray buffer(64 * 1024, '\0');
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return Result<QString>::fail(FailureKind::Local,
                                         QStringLiteral("can not read %1: %2").arg(path, file.errorString()));
        if (n == 0)
            break;
        signer.add(buffer.constData(), size_t(n));
    }
    return Result<QString>::ok(QString::fromLatin1(signer.finish().toBase64()));
}

SigningKeyPair generate_signing_key_pair()
{
    ensure_sodium();
    SigningKeyPair pair;
    pair.public_key.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secret_key.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.public_key.data()),
                        reinterpret_cast<unsigned char *>(pair.secret_key.data()));
    return pair;
}

QByteArray seal_secret_key(const QByteArray &secret_key, const QByteArray &passphrase)
{
    ensure_sodium();
    const unsigned long long opslimit = crypto_pwhash_OPSLIMIT_MODERATE;
    const size_t memlimit = crypto_pwhash_MEMLIMIT_MODERATE;
    unsigned char salt[crypto_pwhash_SALTBYTES];
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    randombytes_buf(salt, sizeof salt);
    randombytes_buf(nonce, sizeof nonce);
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!derive_key(key, passphrase, salt, opslimit, memlimit))
        return {};
    QByteArray box(int(crypto_secretbox_MACBYTES) + secret_key.size(), '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()),
                          reinterpret_cast<const unsigned char *>(secret_key.constData()),
                          static_cast<unsigned long long>(secret_key.size()), nonce, key);
    sodium_memzero(key, sizeof key);

    QByteArray out = kKeyFileTag;
    out.append(reinterpret_cast<const char *>(salt), sizeof salt);
    char limit[8];
    qToLittleEndian<quint64>(quint64(opslimit), limit);
    out.append(limit, 8);
    qToLittleEndian<quint64>(quint64(memlimit), limit);
    out.append(limit, 8);
    out.append(reinterpret_cast<const char *>(nonce), sizeof nonce);
    out.append(box);
    return out;
}

Result<QByteArray> open_secret_key(const QByteArray &sealed, const QByteArray &passphrase)
{
    ensure_sodium();
    const int header = kKeyFileTag.size() + int(crypto_pwhash_SALTBYTES) + 16 + int(crypto_secretbox_NONCEBYTES);
    const int box_size = int(crypto_secretbox_MACBYTES) + int(crypto_sign_SECRETKEYBYTES);
    if (!sealed.startsWith(kKeyFileTag) || sealed.size() != header + box_size)
        return Result<QByteArray>::fail(FailureKind::Unreadable,
                                        QStringLiteral("this is not a Tonquill signing key file"));
    const auto *p = reinterpret_cast<const unsigned char *>(sealed.constData()) + kKeyFileTag.size();
    const unsigned char *salt = p;
    p += crypto_pwhash_SALTBYTES;
    const quint64 opslimit = qFromLittleEndian<quint64>(p);
    const quint64 memlimit = qFromLittleEndian<quint64>(p + 8);
    p += 16;
    const unsigned char *nonce = p;
    p += crypto_secretbox_NONCEBYTES;
    // A damaged file must not make the derivation take unbounded time or memory.
    if (opslimit < crypto_pwhash_OPSLIMIT_MIN || opslimit > crypto_pwhash_OPSLIMIT_SENSITIVE ||
        memlimit < crypto_pwhash_MEMLIMIT_MIN || memlimit > crypto_pwhash_MEMLIMIT_SENSITIVE)
        return Result<QByteArray>::fail(FailureKind::Unreadable,
                                        QStringLiteral("the key file's parameters are out of range"));
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!derive_key(key, passphrase, salt, opslimit, size_t(memlimit)))
        return Result<QByteArray>::fail(FailureKind::Local, QStringLiteral("not enough memory to derive the key"));
    QByteArray secret(crypto_sign_SECRETKEYBYTES, '\0');
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(secret.data()), p,
                                                  static_cast<unsigned long long>(box_size), nonce, key);
    sodium_memzero(key, sizeof key);
    if (opened != 0) {
        wipe(secret);
        return Result<QByteArray>::fail(FailureKind::Refused,
                                        QStringLiteral("wrong passphrase for the signing key (or a damaged key file)"));
    }
    return Result<QByteArray>::ok(secret);
}
