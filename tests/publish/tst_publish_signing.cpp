// The publisher's signing: a key pair whose secret half is sealed with a passphrase, and a
// release whose record carries the package's signature. Runs build/tonquill-publish.
#include "platform/signing.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/terminal.h"
#include "support/update_fakes.h"
#include "support/zip_fixture.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

const char kPassphrase[] = "TONQUILL_SIGNING_PASSPHRASE=a long maintainer passphrase";

// The record sent with the set call, from its `config` query member.
nlohmann::ordered_json sent_record(const QByteArray &target)
{
    const int at = target.indexOf("config=");
    const QByteArray value = target.mid(at + 7, target.indexOf('&', at) - at - 7);
    return nlohmann::ordered_json::parse(QByteArray::fromBase64(value).toStdString());
}

}  // namespace

class tst_publish_signing : public QObject {
    Q_OBJECT

    UpdateFakes *fakes_ = nullptr;
    QTemporaryDir dir_;

    ChildResult publish(const QStringList &args, const QStringList &extra_env)
    {
        return run_child(built_program("tonquill-publish"), args, fakes_->env(QString()) + extra_env, dir_.path());
    }

    QString make_key(const QString &name)
    {
        const ChildResult r = publish({"--generate-key", dir_.filePath(name)}, {kPassphrase});
        return r.exit_code == 0 ? QString::fromLatin1(r.out.trimmed()) : QString();
    }

private slots:
    void initTestCase() { fakes_ = new UpdateFakes; }
    void cleanupTestCase() { delete fakes_; }

    void generated_key_is_sealed_and_owner_only()
    {
        const QString file = dir_.filePath("signing.key");
        const ChildResult r = publish({"--generate-key", file}, {kPassphrase});
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        const Result<QByteArray> public_key = decode_public_key(QString::fromLatin1(r.out.trimmed()));
        QVERIFY2(public_key, r.out.constData());
        QCOMPARE(r.out.count('\n'), 1);
        QCOMPARE(QFileInfo(file).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        const QByteArray sealed = read_file(file);
        const Result<QByteArray> secret = open_secret_key(sealed, "a long maintainer passphrase");
        QVERIFY2(secret, qPrintable(secret.error));
        // An Ed25519 secret key ends with its public key.
        QCOMPARE(secret->mid(32), *public_key);
        QVERIFY(!sealed.contains(secret->left(32)));
        QVERIFY(!r.err.contains(secret->toBase64()) && !r.out.contains(secret->toBase64()));

        // A second generation never replaces the key.
        const ChildResult again = publish({"--generate-key", file}, {kPassphrase});
        QCOMPARE(again.exit_code, 1);
        QVERIFY2(again.err.contains(file.toUtf8() + " exists already; a signing key is never replaced"),
                 again.err.constData());
        QCOMPARE(read_file(file), sealed);
    }

    // Without TONQUILL_SIGNING_PASSPHRASE the passphrase is typed at the terminal, twice for a
    // new key, and never shown.
    void passphrase_typed_at_the_terminal_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");  // empty: not asked again
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty passphrase is refused")
            << QByteArray() << QByteArray() << 1 << "an empty passphrase is not accepted";
        QTest::newRow("two passphrases that differ are refused")
            << QByteArray("typed at the keyboard") << QByteArray("typed at the keybaord") << 1
            << "the two passphrases differ";
        QTest::newRow("the same passphrase twice seals the key")
            << QByteArray("typed at the keyboard") << QByteArray("typed at the keyboard") << 0 << "";
    }
    void passphrase_typed_at_the_terminal()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, exit_code);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString file = dir.filePath("typed.key");
        QList<TerminalAnswer> answers{{"Passphrase for the new signing key: ", first}};
        if (!second.isEmpty())
            answers.append({"Repeat the passphrase: ", second});
        const TerminalResult r =
            run_in_terminal(built_program("tonquill-publish"), {"--generate-key", file},
                            fakes_->env(QString()) << "TONQUILL_SIGNING_PASSPHRASE=", dir.path(), answers, 30000);
        QVERIFY2(r.finished, r.screen.constData());
        QCOMPARE(r.answered, answers.size());
        QCOMPARE(r.exit_code, exit_code);
        QVERIFY2(!r.screen.contains("typed at"), r.screen.constData());
        if (exit_code != 0) {
            QVERIFY2(r.err.contains("ERROR: The release record was not published: " + error.toUtf8()),
                     r.err.constData());
            QVERIFY(!QFileInfo::exists(file));
            return;
        }
        const Result<QByteArray> secret = open_secret_key(read_file(file), first);
        QVERIFY2(secret, qPrintable(secret.error));
        QCOMPARE(secret->mid(32), *decode_public_key(QString::fromLatin1(r.out.trimmed())));
    }

    // Signing asks for the key's passphrase at the terminal when TONQUILL_SIGNING_PASSPHRASE is
    // not set; an empty answer is refused before the key is opened, and nothing is published.
    void signing_passphrase_typed_at_the_terminal_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("error");
        QTest::newRow("the key's passphrase signs") << QByteArray("a long maintainer passphrase") << 0 << "";
        QTest::newRow("an empty passphrase is refused") << QByteArray() << 1 << "an empty passphrase is not accepted";
    }
    void signing_passphrase_typed_at_the_terminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, exit_code);
        QFETCH(QString, error);
        if (!QFileInfo::exists(dir_.filePath("typed-sign.key")))
            QVERIFY(!make_key("typed-sign.key").isEmpty());
        QVERIFY(write_file(dir_.filePath("typed.zip"), make_zip({ZipFixtureMember::file("main.exe", "MZ")})));
        fakes_->config.clear_requests();
        const QList<TerminalAnswer> answers{{"Passphrase of the signing key: ", typed}};
        const TerminalResult r =
            run_in_terminal(built_program("tonquill-publish"),
                            {"--version", "1.0.2.0", "--link", "https://share.example/s/x", "--archive",
                             dir_.filePath("typed.zip"), "--secret-key", dir_.filePath("typed-sign.key")},
                            fakes_->env(QString()) << "TONQUILL_SIGNING_PASSPHRASE=", dir_.path(), answers, 30000);
        QVERIFY2(r.finished, r.screen.constData());
        QCOMPARE(r.answered, 1);
        QCOMPARE(r.exit_code, exit_code);
        QVERIFY2(!r.screen.contains("maintainer"), r.screen.constData());
        if (exit_code == 0) {
            QVERIFY(!fakes_->config.requests().isEmpty());
            return;
        }
        QVERIFY2(r.err.contains("ERROR: The release record was not published: " + error.toUtf8()), r.err.constData());
        QCOMPARE(fakes_->config.requests().size(), 0);
    }

    void release_carries_the_package_signature()
    {
        const QString public_key = make_key("release.key");
        QVERIFY(!public_key.isEmpty());
        const QByteArray package = make_zip({ZipFixtureMember::file("main.exe", "MZ release")});
        QVERIFY(write_file(dir_.filePath("release.zip"), package));
        fakes_->config.clear_requests();
        const ChildResult r = publish({"--version", "1.0.2.0", "--link", "https://share.example/s/x", "--archive",
                                       dir_.filePath("release.zip"), "--secret-key", dir_.filePath("release.key")},
                                      {kPassphrase});
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        const QList<RecordedRequest> requests = fakes_->config.requests();
        QVERIFY(!requests.isEmpty() && requests.last().path == "/api/remote_config/set");
        const nlohmann::ordered_json record = sent_record(requests.last().target);
        QCOMPARE(QString::fromStdString(record.at("version").get<std::string>()), QString("1.0.2.0"));
        const Result<QByteArray> sig =
            decode_signature(QString::fromStdString(record.at("signature").get<std::string>()));
        QVERIFY(sig);
        PackageVerifier verifier(*decode_public_key(public_key), "1.0.2.0");
        verifier.add(package.constData(), size_t(package.size()));
        QVERIFY(verifier.verify(*sig));
    }

    void signing_refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong passphrase")
            << QStringList{"--version", "1.0.2.0", "--archive", "release.zip", "--secret-key", "refusals.key"}
            << "not the passphrase" << "wrong passphrase for the signing key";
        QTest::newRow("archive without its key")
            << QStringList{"--version", "1.0.2.0", "--archive", "release.zip"} << "a long maintainer passphrase"
            << "--archive and --secret-key go together";
        QTest::newRow("key without its archive")
            << QStringList{"--version", "1.0.2.0", "--secret-key", "refusals.key"} << "a long maintainer passphrase"
            << "--archive and --secret-key go together";
        QTest::newRow("a new key with another option")
            << QStringList{"--generate-key", "another.key", "--version", "1.0.2.0"} << "a long maintainer passphrase"
            << "--generate-key takes a file and no other option";
        QTest::newRow("a new key without a file") << QStringList{"--generate-key", ""} << "a long maintainer passphrase"
                                                  << "--generate-key takes a file and no other option";
        QTest::newRow("missing archive") << QStringList{"--version",  "1.0.2.0",      "--archive",
                                                        "absent.zip", "--secret-key", "refusals.key"}
                                         << "a long maintainer passphrase" << "can not read";
    }
    void signing_refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, passphrase);
        QFETCH(QString, error);
        if (!QFileInfo::exists(dir_.filePath("refusals.key")))
            QVERIFY(!make_key("refusals.key").isEmpty());
        QVERIFY(write_file(dir_.filePath("release.zip"), make_zip({ZipFixtureMember::file("main.exe", "MZ")})));
        fakes_->config.clear_requests();
        const ChildResult r = publish(args, {"TONQUILL_SIGNING_PASSPHRASE=" + passphrase});
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.contains(error.toUtf8()), r.err.constData());
        QCOMPARE(fakes_->config.requests().size(), 0);  // nothing published
        QVERIFY(!QFileInfo::exists(dir_.filePath("another.key")));
    }

    // The key file is read only when it is a regular file of at most 4096 bytes: a device or
    // a pipe is refused at once, before any passphrase is asked for.
    void key_file_rules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("/dev/zero") << "/dev/zero" << "the secret key /dev/zero is not a regular file";
        QTest::newRow("a FIFO") << "fifo" << "the secret key %1/fifo is not a regular file";
        QTest::newRow("a folder") << "folder" << "the secret key %1/folder is not a regular file";
        QTest::newRow("one byte past 4096")
            << "4097" << "the secret key %1/4097 is longer than 4096 bytes, so it is no sealed key";
        QTest::newRow("4096 bytes: read, and not a key") << "4096" << "this is not a Tonquill signing key file";
    }
    void key_file_rules()
    {
        QFETCH(QString, key);
        QFETCH(QString, error);
        QTemporaryDir keys;
        QString path = key.startsWith('/') ? key : keys.filePath(key);
        if (key == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (key == "folder")
            QVERIFY(QDir().mkpath(path));
        if (key == "4097" || key == "4096")
            QVERIFY(write_file(path, QByteArray(key.toInt(), 'k')));
        QVERIFY(write_file(dir_.filePath("release.zip"), make_zip({ZipFixtureMember::file("main.exe", "MZ")})));
        fakes_->config.clear_requests();
        const ChildResult r =
            publish({"--version", "1.0.2.0", "--archive", dir_.filePath("release.zip"), "--secret-key", path},
                    {kPassphrase});
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 1);
        const QByteArray line = "ERROR: The release record was not published: " + error.arg(keys.path()).toUtf8();
        QVERIFY2(r.err.contains(line), r.err.constData());
        QCOMPARE(fakes_->config.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_publish_signing)
#include "tst_publish_signing.moc"
