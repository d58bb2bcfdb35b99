#pragma once

#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

// A certificate authority made for this test run, and server certificates for 127.0.0.1
// and localhost signed by it.
class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    // The CA certificate as a PEM file in a temporary folder of this process.
    QString pem_path() const { return pem_path_; }
    // The same certificate written to `path`.
    bool write_pem(const QString &path) const;
    // The name OpenSSL looks this CA up by in a hashed certificate folder ("1a2b3c4d.0").
    QString hashed_file_name() const;

    enum class Validity { Current, Expired };

    // A new key and a certificate for 127.0.0.1 / localhost (or the names given, in the form of
    // a subjectAltName: "DNS:localhost") signed by this CA and naming its key id; the caller
    // frees both. An expired one ended a day ago.
    void issue_server_certificate(X509 **cert, EVP_PKEY **key, Validity validity = Validity::Current,
                                  const char *names = "IP:127.0.0.1,DNS:localhost") const;

    // The CA that the tests' settings trust.
    static const TestCa &trusted();

private:
    EVP_PKEY *key_ = nullptr;
    X509 *cert_ = nullptr;
    QString pem_path_;
};
