// The sealed key file (the input after its first line) opened with a passphrase (the first line).
#include "fuzz_support.h"

#include "platform/signing.h"

#include <QtEndian>

#include <sodium.h>

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return sodium_init() >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 2);
    const QByteArray passphrase = parts.at(0);
    QByteArray sealed = parts.at(1);

    // The file's Argon2id limits are honoured up to libsodium's largest, which cost seconds and
    // a gigabyte per try; above the smallest they only make the derivation slower, so each
    // input runs with the smallest.
    const int limits_at = int(qstrlen("TONQUILL-SIGNING-KEY-1\n")) + int(crypto_pwhash_SALTBYTES);
    if (sealed.size() >= limits_at + 16) {
        quint64 ops = 0, mem = 0;
        std::memcpy(&ops, sealed.constData() + limits_at, 8);
        std::memcpy(&mem, sealed.constData() + limits_at + 8, 8);
        ops = qFromLittleEndian(ops);
        mem = qFromLittleEndian(mem);
        if (ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= crypto_pwhash_OPSLIMIT_SENSITIVE)
            ops = crypto_pwhash_OPSLIMIT_MIN;
        if (mem >= crypto_pwhash_MEMLIMIT_MIN && mem <= crypto_pwhash_MEMLIMIT_SENSITIVE)
            mem = crypto_pwhash_MEMLIMIT_MIN;
        ops = qToLittleEndian(ops);
        mem = qToLittleEndian(mem);
        std::memcpy(sealed.data() + limits_at, &ops, 8);
        std::memcpy(sealed.data() + limits_at + 8, &mem, 8);
    }

    const Result<QByteArray> key = open_secret_key(sealed, passphrase);
    if (key)
        FUZZ_CHECK(key->size() == int(crypto_sign_SECRETKEYBYTES));
    else
        FUZZ_CHECK(!key.error.isEmpty());
    return 0;
}
