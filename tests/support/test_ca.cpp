#include "test_ca.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// RSA rather than ECDSA: main.exe under Wine (Schannel) now and then refused a freshly signed
// ECDSA certificate of this CA as not signature valid (mask 0x8). An ECDSA signature's encoded
// length varies from one signing to the next; an RSA signature's does not.
EVP_PKEY *new_key()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
}

void add_extension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509 *new_certificate(EVP_PKEY *subject_key, const char *common_name, long serial)
{
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, subject_key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name), -1, -1,
                               0);
    return cert;
}

QTemporaryDir &pem_dir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tonquill-ca-XXXXXX"));
    return dir;
}

}  // namespace

TestCa::TestCa()
{
    // Each CA has a name of its own: with one shared name a stranger's certificate would be
    // matched to the trusted CA by name and fail on its signature, not for want of an issuer.
    static long next_serial = 1;
    const long serial = next_serial++;
    const QByteArray name = QByteArrayLiteral("Tonquill Test CA ") + QByteArray::number(qlonglong(serial));
    key_ = new_key();
    cert_ = new_certificate(key_, name.constData(), serial);
    X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
    add_extension(cert_, cert_, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert_, cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert_, cert_, NID_subject_key_identifier, "hash");
    X509_sign(cert_, key_, EVP_sha256());

    pem_path_ = pem_dir().filePath(QStringLiteral("ca-%1.pem").arg(serial));
    if (!write_pem(pem_path_))
        throw std::runtime_error("cannot write CA file");
}

TestCa::~TestCa()
{
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

void TestCa::issue_server_certificate(X509 **cert, EVP_PKEY **key, Validity validity, const char *names) const
{
    static long serial = 1000;
    *key = new_key();
    *cert = new_certificate(*key, "127.0.0.1", serial++);
    if (validity == Validity::Expired) {
        X509_gmtime_adj(X509_getm_notBefore(*cert), -7L * 24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(*cert), -24L * 3600);
    }
    X509_set_issuer_name(*cert, X509_get_subject_name(cert_));
    add_extension(*cert, cert_, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(*cert, cert_, NID_subject_alt_name, names);
    add_extension(*cert, cert_, NID_ext_key_usage, "serverAuth");
    add_extension(*cert, cert_, NID_authority_key_identifier, "keyid:always");
    X509_sign(*cert, key_, EVP_sha256());
}

bool TestCa::write_pem(const QString &path) const
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const bool ok = PEM_write_X509(f, cert_) == 1;
    return std::fclose(f) == 0 && ok;
}

QString TestCa::hashed_file_name() const
{
    return QStringLiteral("%1.0").arg(X509_subject_name_hash(cert_), 8, 16, QLatin1Char('0'));
}

const TestCa &TestCa::trusted()
{
    static TestCa ca;
    return ca;
}
