#include "publish/signing_commands.h"

#include "platform/passphrase.h"
#include "platform/private_file.h"
#include "platform/signing.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A sealed key is some hundred bytes; a longer file is no key, and a device or a pipe could
// give bytes without end or none at all.
constexpr qint64 kLongestKeyFile = 4096;

Result<QByteArray> read_key_file(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return Result<QByteArray>::fail(FailureKind::Local,
                                        QStringLiteral("the secret key %1 is not a regular file").arg(path));
    if (info.size() > kLongestKeyFile)
        return Result<QByteArray>::fail(
            FailureKind::Local, QStringLiteral("the secret key %1 is longer than %2 bytes, so it is no sealed key")
                                    .arg(path)
                                    .arg(kLongestKeyFile));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::fail(FailureKind::Local,
                                        QStringLiteral("can not read %1: %2").arg(path, file.errorString()));
    // It may have grown since it was looked at.
    const QByteArray bytes = file.read(kLongestKeyFile + 1);
    if (bytes.size() > kLongestKeyFile)
        return Result<QByteArray>::fail(
            FailureKind::Local, QStringLiteral("the secret key %1 is longer than %2 bytes, so it is no sealed key")
                                    .arg(path)
                                    .arg(kLongestKeyFile));
    return Result<QByteArray>::ok(bytes);
}

}  // namespace

Result<QString> generate_signing_key(const QString &secret_key_file)
{
    if (QFile::exists(secret_key_file))
        return Result<QString>::fail(
            FailureKind::Local,
            QStringLiteral("%1 exists already; a signing key is never replaced").arg(secret_key_file));
    Result<QByteArray> passphrase = read_passphrase(QStringLiteral("Passphrase for the new signing key: "), true);
    if (!passphrase)
        return Result<QString>::fail_from(passphrase);
    SigningKeyPair pair = generate_signing_key_pair();
    const QByteArray sealed = seal_secret_key(pair.secret_key, *passphrase);
    wipe(pair.secret_key);
    wipe(*passphrase.value);
    if (sealed.isEmpty())
        return Result<QString>::fail(FailureKind::Local, QStringLiteral("the signing key could not be sealed"));
    const Status written = write_private_file(secret_key_file, sealed);
    if (!written)
        return Result<QString>::fail_from(written);
    return Result<QString>::ok(QString::fromLatin1(pair.public_key.toBase64()));
}

Result<QString> sign_release_package(const QString &archive, const QString &version, const QString &secret_key_file)
{
    const Result<QByteArray> key_file = read_key_file(secret_key_file);
    if (!key_file)
        return Result<QString>::fail_from(key_file);
    const QByteArray sealed = *key_file;
    Result<QByteArray> passphrase = read_passphrase(QStringLiteral("Passphrase of the signing key: "), false);
    if (!passphrase)
        return Result<QString>::fail_from(passphrase);
    Result<QByteArray> secret = open_secret_key(sealed, *passphrase);
    wipe(*passphrase.value);
    if (!secret)
        return Result<QString>::fail_from(secret);
    Result<QString> signature = sign_package_file(archive, version, *secret);
    wipe(*secret.value);
    return signature;
}
