// The signature text of a release record and the public key setting (the input's first two
// lines), then a package (the rest) checked against them.
#include "fuzz_support.h"

#include "platform/signing.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 3);
    const Result<QByteArray> signature = decode_signature(fuzz_text(parts.at(0)));
    const Result<QByteArray> key = decode_public_key(fuzz_text(parts.at(1)));
    // Only the one standard spelling of the bytes is taken.
    if (signature) {
        FUZZ_CHECK(signature->size() == 64);
        FUZZ_CHECK(signature->toBase64() == fuzz_text(parts.at(0)).trimmed().toLatin1());
    }
    if (key) {
        FUZZ_CHECK(key->size() == 32);
        FUZZ_CHECK(key->toBase64() == fuzz_text(parts.at(1)).trimmed().toLatin1());
    }
    if (signature && key) {
        PackageVerifier verifier(*key, QStringLiteral("1.0.1.2"));
        verifier.add(parts.at(2).constData(), size_t(parts.at(2).size()));
        verifier.verify(*signature);
    }
    return 0;
}
