#include "platform/private_file.h"
#include "platform/signing.h"
#include "support/files.h"
#include "support/zip_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sodium.h>

namespace {

// The check as the download runs it: pieces of 1024 bytes.
bool verify_in_pieces(const QByteArray &public_key, const QString &version, const QByteArray &package,
                      const QByteArray &signature)
{
    PackageVerifier v(public_key, version);
    for (int at = 0; at < package.size(); at += 1024)
        v.add(package.constData() + at, size_t(qMin(1024, package.size() - at)));
    return v.verify(signature);
}

}  // namespace

class tst_signing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void signature_checks_data()
    {
        QTest::addColumn<QString>("signed_version");
        QTest::addColumn<QString>("checked_version");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<bool>("other_key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("signed package is accepted") << "1.0.2.0" << "1.0.2.0" << false << false << true;
        QTest::newRow("tampered package is refused") << "1.0.2.0" << "1.0.2.0" << true << false << false;
        QTest::newRow("package signed for another version is refused")
            << "1.0.1.5" << "1.0.2.0" << false << false << false;
        QTest::newRow("package signed by another key is refused") << "1.0.2.0" << "1.0.2.0" << false << true << false;
    }
    void signature_checks()
    {
        QFETCH(QString, signed_version);
        QFETCH(QString, checked_version);
        QFETCH(bool, tamper);
        QFETCH(bool, other_key);
        QFETCH(bool, valid);
        const SigningKeyPair keys = generate_signing_key_pair();
        const SigningKeyPair stranger = generate_signing_key_pair();
        QByteArray package = patterned_bytes(2500);
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("p.zip"), package));
        const Result<QString> sig = sign_package_file(dir.filePath("p.zip"), signed_version, keys.secret_key);
        QVERIFY2(sig, qPrintable(sig.error));
        const Result<QByteArray> sig_bytes = decode_signature(*sig);
        QVERIFY2(sig_bytes, qPrintable(sig_bytes.error));
        if (tamper)
            package[1500] = char(package[1500] ^ 0x01);
        QCOMPARE(verify_in_pieces(other_key ? stranger.public_key : keys.public_key, checked_version, package,
                                  *sig_bytes),
                 valid);
    }

    // A signature or key of the wrong size, and a second verify() of one stream, answer false.
    void verifier_refuses_what_it_can_not_check_data()
    {
        QTest::addColumn<int>("signature_size");
        QTest::addColumn<int>("key_size");
        QTest::addColumn<bool>("valid");
        QTest::newRow("the real signature and key") << 64 << 32 << true;
        QTest::newRow("a signature of 63 bytes") << 63 << 32 << false;
        QTest::newRow("a signature of 65 bytes") << 65 << 32 << false;
        QTest::newRow("a key of 31 bytes") << 64 << 31 << false;
        QTest::newRow("a key of 33 bytes") << 64 << 33 << false;
    }
    void verifier_refuses_what_it_can_not_check()
    {
        QFETCH(int, signature_size);
        QFETCH(int, key_size);
        QFETCH(bool, valid);
        const SigningKeyPair keys = generate_signing_key_pair();
        const QByteArray package = patterned_bytes(300);
        PackageSigner signer(keys.secret_key, "1.0.2.0");
        signer.add(package.constData(), size_t(package.size()));
        const QByteArray sig = signer.finish();
        QCOMPARE(sig.size(), 64);
        // Cut or padded with bytes that would not matter to a reader that looked only at the
        // first 64 or 32.
        const QByteArray given_sig = (sig + QByteArray(8, '\0')).left(signature_size);
        const QByteArray given_key = (keys.public_key + QByteArray(8, '\0')).left(key_size);
        PackageVerifier verifier(given_key, "1.0.2.0");
        verifier.add(package.constData(), size_t(package.size()));
        QCOMPARE(verifier.verify(given_sig), valid);
        QVERIFY(!verifier.verify(given_sig));
    }

    void signer_refuses_a_secret_key_of_the_wrong_size_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("63 bytes") << 63;
        QTest::newRow("65 bytes") << 65;
        QTest::newRow("empty") << 0;
    }
    void signer_refuses_a_secret_key_of_the_wrong_size()
    {
        QFETCH(int, size);
        const SigningKeyPair keys = generate_signing_key_pair();
        const QByteArray key = (keys.secret_key + QByteArray(8, '\0')).left(size);
        PackageSigner signer(key, "1.0.2.0");
        signer.add("abc", 3);
        QCOMPARE(signer.finish(), QByteArray());
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("p.zip"), "abc"));
        const Result<QString> signed_file = sign_package_file(dir.filePath("p.zip"), "1.0.2.0", key);
        QVERIFY(!signed_file);
        QCOMPARE(signed_file.error, QString("the secret key has the wrong size"));
    }

    // The signed message is the version, a line feed and the bytes: the same signature as a
    // one-shot Ed25519ph signature over that message.
    void signed_message_is_version_line_feed_package()
    {
        const SigningKeyPair keys = generate_signing_key_pair();
        const QByteArray package = patterned_bytes(3000);
        PackageSigner signer(keys.secret_key, "1.0.2.0");
        signer.add(package.constData(), size_t(package.size()));
        const QByteArray sig = signer.finish();
        const QByteArray message = QByteArray("1.0.2.0\n") + package;
        crypto_sign_state st;
        crypto_sign_init(&st);
        crypto_sign_update(&st, reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        QByteArray copy = sig;
        QCOMPARE(crypto_sign_final_verify(&st, reinterpret_cast<unsigned char *>(copy.data()),
                                          reinterpret_cast<const unsigned char *>(keys.public_key.constData())),
                 0);
    }

    // The version is shown in the dialog and logged: a character that does not print, breaks
    // the line or turns the text around it is refused; printable text of any script passes.
    void version_text_rules_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("reason");
        QTest::newRow("dotted digits") << "1.0.2.0" << "";
        QTest::newRow("letters, a hyphen and Chinese") << QString::fromUtf8("1.0.2-测试版") << "";
        QTest::newRow("a no-break space prints") << QString::fromUtf8("1.0\u00A02") << "";
        QTest::newRow("tab") << "1.0\t2" << "the version text holds the control character U+0009";
        QTest::newRow("delete") << "1.0\x7f" << "the version text holds the control character U+007F";
        QTest::newRow("first C1 control U+0080")
            << QString::fromUtf8("1.0\u0080") << "the version text holds the control character U+0080";
        QTest::newRow("next line U+0085")
            << QString::fromUtf8("1.0\u00852") << "the version text holds the control character U+0085";
        QTest::newRow("last C1 control U+009F")
            << QString::fromUtf8("1.0\u009F") << "the version text holds the control character U+009F";
        QTest::newRow("line separator U+2028")
            << QString::fromUtf8("1.0\u20282") << "the version text holds the control character U+2028";
        QTest::newRow("paragraph separator U+2029")
            << QString::fromUtf8("1.0\u20292") << "the version text holds the control character U+2029";
        QTest::newRow("right-to-left override U+202E")
            << QString::fromUtf8("1.0\u202E2") << "the version text holds the control character U+202E";
        QTest::newRow("left-to-right embedding U+202A")
            << QString::fromUtf8("1.0\u202A2") << "the version text holds the control character U+202A";
        QTest::newRow("right-to-left mark U+200F")
            << QString::fromUtf8("1.0\u200F2") << "the version text holds the control character U+200F";
        QTest::newRow("first-strong isolate U+2068")
            << QString::fromUtf8("1.0\u20682") << "the version text holds the control character U+2068";
        QTest::newRow("Arabic letter mark U+061C")
            << QString::fromUtf8("1.0\u061C2") << "the version text holds the control character U+061C";
        // Each end of every range, and the character just outside it, which prints.
        QTest::newRow("left-to-right mark U+200E")
            << QString::fromUtf8("1.0\u200E2") << "the version text holds the control character U+200E";
        QTest::newRow("zero width joiner U+200D prints") << QString::fromUtf8("1.0\u200D2") << "";
        QTest::newRow("U+2010, a hyphen after the marks, prints") << QString::fromUtf8("1.0\u20102") << "";
        QTest::newRow("U+2027, a hyphenation point, prints") << QString::fromUtf8("1.0\u20272") << "";
        QTest::newRow("pop directional formatting U+202C")
            << QString::fromUtf8("1.0\u202C2") << "the version text holds the control character U+202C";
        QTest::newRow("narrow no-break space U+202F prints") << QString::fromUtf8("1.0\u202F2") << "";
        QTest::newRow("left-to-right isolate U+2066, the first isolate")
            << QString::fromUtf8("1.0\u20662") << "the version text holds the control character U+2066";
        QTest::newRow("pop directional isolate U+2069, the last isolate")
            << QString::fromUtf8("1.0\u20692") << "the version text holds the control character U+2069";
        QTest::newRow("U+2065 before the isolates prints") << QString::fromUtf8("1.0\u20652") << "";
        QTest::newRow("inhibit symmetric swapping U+206A after the isolates prints")
            << QString::fromUtf8("1.0\u206A2") << "";
        QTest::newRow("U+061B, an Arabic semicolon before the mark, prints") << QString::fromUtf8("1.0\u061B2") << "";
        QTest::newRow("U+00A0 after the C1 controls prints") << QString::fromUtf8("1.0\u00A0") << "";
        QTest::newRow("the first control of two is named")
            << QString::fromUtf8("1.0\u2069\u200E") << "the version text holds the control character U+2069";
        QTest::newRow("64 characters") << QString(64, '1') << "";
        QTest::newRow("65 characters") << QString(65, '1') << "the version text is longer than 64 characters";
        const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
        QTest::newRow("64 characters outside the BMP") << emoji.repeated(64) << "";
        QTest::newRow("65 characters outside the BMP")
            << emoji.repeated(65) << "the version text is longer than 64 characters";
        QTest::newRow("U+0000") << QString("1.0") + QChar(0) << "the version text holds the control character U+0000";
        QTest::newRow("a line feed") << "1.0\n2" << "the version text holds the control character U+000A";
        QTest::newRow("U+001F") << QString("1.0") + QChar(0x1F)
                                << "the version text holds the control character U+001F";
        QTest::newRow("a space, U+0020") << "1.0 beta" << "";
        QTest::newRow("a tilde, U+007E") << "1.0~rc1" << "";
        QTest::newRow("empty") << "" << "";
    }
    void version_text_rules()
    {
        QFETCH(QString, version);
        QFETCH(QString, reason);
        const Status checked = check_version_text(version);
        QCOMPARE(bool(checked), reason.isEmpty());
        QCOMPARE(checked.error, reason);
        if (!checked)
            QCOMPARE(checked.kind, FailureKind::Refused);
    }

    void base64_forms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("key_ok");
        const QByteArray key(32, '\x11');
        QTest::newRow("padded standard Base64 of 32 bytes") << QString::fromLatin1(key.toBase64()) << true;
        QTest::newRow("unpadded is refused")
            << QString::fromLatin1(key.toBase64(QByteArray::OmitTrailingEquals)) << false;
        QTest::newRow("URL alphabet is refused")
            << QString::fromLatin1(QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding)) << false;
        QTest::newRow("31 bytes is refused") << QString::fromLatin1(QByteArray(31, 'a').toBase64()) << false;
        QTest::newRow("empty is refused") << QString() << false;
        QTest::newRow("33 bytes is refused") << QString::fromLatin1(QByteArray(33, 'a').toBase64()) << false;
        QTest::newRow("a line end after it, as an environment may hold it, is dropped")
            << QString("ERERERERERERERERERERERERERERERERERERERERERE=\n") << true;
        QTest::newRow("spaces around it are dropped")
            << QString("  ERERERERERERERERERERERERERERERERERERERERERE= ") << true;
        QTest::newRow("a space inside is refused") << QString("ERERERERERERERERERERE RERERERERERERERERERERE=") << false;
        QTest::newRow("unused low bits set in the last character is refused")
            << QString("ERERERERERERERERERERERERERERERERERERERERERH=") << false;
        QTest::newRow("only spaces is refused") << QString("   ") << false;
        QTest::newRow("not Base64 is refused") << QString("not a key at all, sorry!!!!!!!!!!!!!!!!!!!") << false;
    }
    void base64_forms()
    {
        QFETCH(QString, text);
        QFETCH(bool, key_ok);
        const Result<QByteArray> key = decode_public_key(text);
        QCOMPARE(bool(key), key_ok);
        if (!key_ok) {
            QCOMPARE(key.kind, FailureKind::Unreadable);
            QCOMPARE(key.error, QString("the update public key is not Base64 of 32 bytes"));
        }
    }

    void sealed_key_round_trip()
    {
        const SigningKeyPair keys = generate_signing_key_pair();
        const QByteArray sealed = seal_secret_key(keys.secret_key, "correct horse");
        QVERIFY(!sealed.isEmpty());
        QVERIFY2(!sealed.contains(keys.secret_key.left(32)), "the secret key stands in the clear");
        QVERIFY(!sealed.contains("correct horse"));
        const Result<QByteArray> opened = open_secret_key(sealed, "correct horse");
        QVERIFY2(opened, qPrintable(opened.error));
        QCOMPARE(*opened, keys.secret_key);
    }

    void sealed_key_refusals()
    {
        const SigningKeyPair keys = generate_signing_key_pair();
        const QByteArray sealed = seal_secret_key(keys.secret_key, "correct horse");
        const Result<QByteArray> wrong = open_secret_key(sealed, "battery staple");
        QVERIFY(!wrong);
        QCOMPARE(wrong.kind, FailureKind::Refused);
        QVERIFY2(wrong.error.contains("wrong passphrase"), qPrintable(wrong.error));
        QByteArray damaged = sealed;
        damaged[damaged.size() - 3] = char(damaged[damaged.size() - 3] ^ 0x40);
        const Result<QByteArray> opened_damaged = open_secret_key(damaged, "correct horse");
        QVERIFY(!opened_damaged);
        QCOMPARE(opened_damaged.kind, FailureKind::Refused);
        QCOMPARE(opened_damaged.error, QString("wrong passphrase for the signing key (or a damaged key file)"));
        const Result<QByteArray> cut = open_secret_key("TONQUILL-SIGNING-KEY-1\nshort", "correct horse");
        QVERIFY(!cut);
        QCOMPARE(cut.kind, FailureKind::Unreadable);
        QCOMPARE(cut.error, QString("this is not a Tonquill signing key file"));
    }

    // The limits stand in the key file itself: a damaged or hostile file must not make the
    // derivation run without end or ask for any amount of memory.
    void key_file_with_limits_out_of_range_is_refused_data()
    {
        QTest::addColumn<quint64>("opslimit");
        QTest::addColumn<quint64>("memlimit");
        const quint64 mib = 1024 * 1024;
        QTest::newRow("no pass at all") << quint64(0) << 256 * mib;
        QTest::newRow("one pass more than the sensitive level") << quint64(5) << quint64(8192);
        QTest::newRow("2^40 passes") << (quint64(1) << 40) << 256 * mib;
        QTest::newRow("memory below the minimum") << quint64(3) << quint64(1024);
        QTest::newRow("one byte less than the minimum memory") << quint64(3) << quint64(8191);
        QTest::newRow("2^62 bytes of memory") << quint64(3) << (quint64(1) << 62);
    }
    void key_file_with_limits_out_of_range_is_refused()
    {
        QFETCH(quint64, opslimit);
        QFETCH(quint64, memlimit);
        // Key file: the 23-byte tag, a 16-byte salt, then both limits as little-endian 64-bit numbers.
        static const QByteArray sealed = seal_secret_key(generate_signing_key_pair().secret_key, "correct horse");
        QByteArray hostile = sealed;
        char limit[8];
        qToLittleEndian<quint64>(opslimit, limit);
        hostile.replace(39, 8, limit, 8);
        qToLittleEndian<quint64>(memlimit, limit);
        hostile.replace(47, 8, limit, 8);
        QElapsedTimer clock;
        clock.start();
        const Result<QByteArray> r = open_secret_key(hostile, "correct horse");
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Unreadable);
        QCOMPARE(r.error, QString("the key file's parameters are out of range"));
        QVERIFY2(clock.elapsed() < 10000, "the limits were used before they were checked");
    }

    // Limits at the edges of the accepted range are used: the key derived with them differs
    // from the sealing one, so the file reads as sealed with another passphrase.
    void key_file_with_limits_at_their_edges_is_opened_data()
    {
        QTest::addColumn<quint64>("opslimit");
        QTest::addColumn<quint64>("memlimit");
        QTest::newRow("one pass, the least memory") << quint64(1) << quint64(8192);
        QTest::newRow("the sensitive level's passes") << quint64(4) << quint64(8192);
    }
    void key_file_with_limits_at_their_edges_is_opened()
    {
        QFETCH(quint64, opslimit);
        QFETCH(quint64, memlimit);
        static const QByteArray sealed = seal_secret_key(generate_signing_key_pair().secret_key, "correct horse");
        QByteArray changed = sealed;
        char limit[8];
        qToLittleEndian<quint64>(opslimit, limit);
        changed.replace(39, 8, limit, 8);
        qToLittleEndian<quint64>(memlimit, limit);
        changed.replace(47, 8, limit, 8);
        const Result<QByteArray> r = open_secret_key(changed, "correct horse");
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Refused);
        QCOMPARE(r.error, QString("wrong passphrase for the signing key (or a damaged key file)"));
    }

    void private_file_is_owner_only_and_never_replaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("signing.key");
        QVERIFY(write_private_file(path, "secret"));
        QCOMPARE(QFileInfo(path).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOwner),
                 QFile::Permissions());
        QVERIFY(QFileInfo(path).permissions() & QFile::ReadOwner);
        const Status again = write_private_file(path, "another");
        QVERIFY(!again);
        QCOMPARE(again.kind, FailureKind::Local);
        QCOMPARE(again.error, "can not create " + path + ": File exists");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("secret"));
    }
};

QTEST_GUILESS_MAIN(tst_signing)
#include "tst_signing.moc"
