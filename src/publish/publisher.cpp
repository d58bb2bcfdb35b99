#include "publish/publisher.h"

#include "platform/log.h"
#include "platform/settings.h"
#include "platform/signing.h"
#include "publish/signing_commands.h"
#include "selfupdate/lanzouh.h"
#include "selfupdate/newer_release.h"
#include "selfupdate/update_package.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

Result<QString> read_notes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString>::fail(
            FailureKind::Local,
            QStringLiteral("the notes file %1 could not be read: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Invalid bytes would turn into replacement characters and be published as such.
    if (text.toUtf8() != bytes)
        return Result<QString>::fail(FailureKind::Local,
                                     QStringLiteral("the notes file %1 is not UTF-8 text").arg(path));
    return Result<QString>::ok(text);
}

// Every action of the entry: the help, a new signing key, or a publication.
Status run(const PublishOptions &options)
{
    if (options.help) {
        console_line(options.help_text.trimmed());
        return Status::ok();
    }
    if (!options.generate_key.isEmpty()) {
        const Result<QString> public_key = generate_signing_key(options.generate_key);
        if (!public_key)
            return Status::fail_from(public_key);
        console_line(*public_key);
        qInfo("%s", qUtf8Printable(QStringLiteral("The sealed signing key is in ") + options.generate_key));
        return Status::ok();
    }
    // The credentials go wherever the settings point: never to a file found in the current folder.
    if (options.settings_file.isEmpty()) {
        qInfo("The settings come from the environment only.");
        use_settings_file(QString());
    } else {
        const QFileInfo file(options.settings_file);
        if (!file.isFile() || !file.isReadable())
            return Status::fail(FailureKind::Local,
                                QStringLiteral("the settings file %1 can not be read").arg(options.settings_file));
        qInfo("%s", qUtf8Printable(QStringLiteral("The settings come from %1, under the environment.")
                                       .arg(QDir::toNativeSeparators(file.absoluteFilePath()))));
        use_settings_file(file.absoluteFilePath());
    }
    if (options.unsigned_release)
        qWarning("The release is published unsigned on purpose: every client refuses to install it.");
    const Result<ReleaseRecord> record = release_record(options);
    if (!record)
        return Status::fail_from(record);
    return publish_release(*record);
}

}  // namespace

Result<PublishOptions> parse_options(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Publishes the release record of Tonquill at the remote-configuration service.\n"
                       "Without options it publishes version 1.0.1.1 with an empty link and empty notes.\n"
                       "Its settings come from the environment (TONQUILL_APP_ID, TONQUILL_APP_SECRET, ...), or\n"
                       "from the file named by --settings with the environment over it; never from tonquill.ini."));
    const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help."));
    const QCommandLineOption version_option(QStringLiteral("version"),
                                            QStringLiteral("Publish a release of version <V>."), QStringLiteral("V"));
    const QCommandLineOption link_option(QStringLiteral("link"),
                                         QStringLiteral("The share link of the release archive."),
                                         QStringLiteral("URL"));
    const QCommandLineOption notes_option(QStringLiteral("notes-file"),
                                          QStringLiteral("A UTF-8 text file holding the release notes."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption archive_option(
        QStringLiteral("archive"), QStringLiteral("The release archive to sign; the record carries its signature."),
        QStringLiteral("FILE"));
    const QCommandLineOption secret_key_option(QStringLiteral("secret-key"),
                                               QStringLiteral("The sealed signing key that signs --archive."),
                                               QStringLiteral("FILE"));
    const QCommandLineOption unsigned_option(
        QStringLiteral("unsigned"),
        QStringLiteral("Publish the release without --archive, unsigned, on purpose (every client refuses it)."));
    const QCommandLineOption settings_option(QStringLiteral("settings"),
                                             QStringLiteral("Read the settings from <FILE>, under the environment."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption generate_key_option(
        QStringLiteral("generate-key"),
        QStringLiteral("Make a new signing key pair instead of publishing: the secret key sealed with a "
                       "passphrase into <FILE>, the public key printed (TONQUILL_UPDATE_PUBLIC_KEY). The "
                       "passphrase is read from the terminal or from TONQUILL_SIGNING_PASSPHRASE."),
        QStringLiteral("FILE"));
    parser.addOption(help_option);
    parser.addOption(version_option);
    parser.addOption(link_option);
    parser.addOption(notes_option);
    parser.addOption(archive_option);
    parser.addOption(secret_key_option);
    parser.addOption(unsigned_option);
    parser.addOption(settings_option);
    parser.addOption(generate_key_option);

    if (!parser.parse(arguments))
        return Result<PublishOptions>::fail(FailureKind::Local, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Result<PublishOptions>::fail(
            FailureKind::Local, QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    PublishOptions options;
    if (parser.isSet(help_option)) {
        options.help = true;
        options.help_text = parser.helpText();
        return Result<PublishOptions>::ok(options);
    }
    options.generate_key = parser.value(generate_key_option);
    options.archive = parser.value(archive_option);
    options.secret_key = parser.value(secret_key_option);
    if (parser.isSet(generate_key_option)) {
        if (options.generate_key.isEmpty() || parser.optionNames().size() != 1)
            return Result<PublishOptions>::fail(FailureKind::Local,
                                                QStringLiteral("--generate-key takes a file and no other option"));
        return Result<PublishOptions>::ok(options);
    }
    if (options.archive.isEmpty() != options.secret_key.isEmpty())
        return Result<PublishOptions>::fail(FailureKind::Local,
                                            QStringLiteral("--archive and --secret-key go together"));
    options.release = parser.isSet(version_option) || parser.isSet(link_option) || parser.isSet(notes_option) ||
                      !options.archive.isEmpty();
    options.version = parser.value(version_option);
    options.link = parser.value(link_option);
    options.notes_file = parser.value(notes_option);
    options.unsigned_release = parser.isSet(unsigned_option);
    options.settings_file = parser.value(settings_option);
    if (parser.isSet(settings_option) && options.settings_file.isEmpty())
        return Result<PublishOptions>::fail(FailureKind::Local, QStringLiteral("--settings takes a file"));
    if (options.unsigned_release && (!options.release || !options.archive.isEmpty()))
        return Result<PublishOptions>::fail(FailureKind::Local,
                                            QStringLiteral("--unsigned goes with --version and without --archive"));
    if (options.release && options.version.trimmed().isEmpty())
        return Result<PublishOptions>::fail(FailureKind::Local,
                                            QStringLiteral("a release needs its version (--version)"));
    // Every client refuses an unsigned release at OK; publishing one by mistake breaks them all.
    if (options.release && options.archive.isEmpty() && !options.unsigned_release)
        return Result<PublishOptions>::fail(
            FailureKind::Local, QStringLiteral("a release needs its signature (--archive and --secret-key); "
                                               "--unsigned publishes it without one on purpose"));
    // A record that every client refuses at OK breaks every update at once: each field is held
    // to the client's own rule before anything is signed or sent.
    if (options.release) {
        const QString version = options.version.trimmed();
        for (const Status &rule : {check_version_text(version), check_version_names_a_file(version),
                                   options.link.isEmpty() ? Status::ok() : check_share_link(options.link)})
            if (!rule)
                return Result<PublishOptions>::fail_from(rule);
    }
    return Result<PublishOptions>::ok(options);
}

Result<ReleaseRecord> release_record(const PublishOptions &options)
{
    if (!options.release)
        return Result<ReleaseRecord>::ok(config);
    ReleaseRecord record;
    record.version = options.version.trimmed();
    record.downloadpath = options.link;
    if (!options.notes_file.isEmpty()) {
        const Result<QString> notes = read_notes(options.notes_file);
        if (!notes)
            return Result<ReleaseRecord>::fail_from(notes);
        record.information = *notes;
    }
    if (!options.archive.isEmpty()) {
        const Result<QString> signature = sign_release_package(options.archive, record.version, options.secret_key);
        if (!signature)
            return Result<ReleaseRecord>::fail_from(signature);
        record.signature = *signature;
    }
    return Result<ReleaseRecord>::ok(record);
}

Status publish_release(const ReleaseRecord &record)
{
    const QString app_id = settings().app_id;
    const QString app_secret = settings().app_secret;
    if (app_id.isEmpty() || app_secret.isEmpty())
        return Status::fail(FailureKind::Local, QStringLiteral("no credentials for the configuration service "
                                                               "(set TONQUILL_APP_ID and TONQUILL_APP_SECRET)"));
    const Result<nlohmann::json> list = get_product_list(app_id, app_secret);
    if (!list)
        return Status::fail_from(list);
    const Result<Product> product = own_product(*list);
    if (!product)
        return Status::fail_from(product);
    return set_remote_config(app_id, app_secret, product->secret, product->product_id, record);
}

int run_publisher(const QStringList &arguments)
{
    const Result<PublishOptions> options = parse_options(arguments);
    const Status done = options ? run(*options) : Status::fail_from(options);
    if (!done) {
        qCritical("%s", qUtf8Printable(QStringLiteral("The release record was not published: ") + done.error));
        return 1;
    }
    return 0;
}
