#include "platform/settings.h"
#include "support/capture.h"
#include "support/update_fakes.h"
#include "selfupdate/newer_release.h"

#include <QtTest>

class tst_newer_release : public QObject {
    Q_OBJECT
private slots:
    void comparison_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("published");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("newer");
        QTest::newRow("equal text skips at once")
            << "1.0.1.2" << "1.0.1.2" << QStringList{"INFO: Version is equal, skip update!"} << false;
        QTest::newRow("the publisher's record is older")
            << "1.0.1.2" << "1.0.1.1"
            << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:1", "INFO: 2:1", "INFO: Don't have to update!"} << false;
        QTest::newRow("newer minor component")
            << "1.0.1.2" << "1.0.2.0"
            << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:2", "INFO: Need to update! V1.0.2.0"} << true;
        QTest::newRow("text order: 10 sorts before 9, so 1.0.1.10 is older")
            << "1.0.1.9" << "1.0.1.10"
            << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:1", "INFO: 9:10", "INFO: Don't have to update!"} << false;
        QTest::newRow("text order: 9 sorts after 10, so 1.0.1.9 is newer")
            << "1.0.1.10" << "1.0.1.9"
            << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:1", "INFO: 10:9", "INFO: Need to update! V1.0.1.9"}
            << true;
        QTest::newRow("extra published components are never looked at")
            << "1.0.1.2" << "1.0.1.2.5" << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:1", "INFO: 2:2"} << false;
        QTest::newRow("trailing space makes the last component newer")
            << "1.0.1.2" << "1.0.1.2 "
            << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:1", "INFO: 2:2 ", "INFO: Need to update! V1.0.1.2 "}
            << true;
        QTest::newRow("empty published version")
            << "1.0.1.2" << "" << QStringList{"INFO: 1:", "INFO: Don't have to update!"} << false;
        QTest::newRow("published runs out while equal: the missing component is empty")
            << "1.0.1.2" << "1.0" << QStringList{"INFO: 1:1", "INFO: 0:0", "INFO: 1:", "INFO: Don't have to update!"}
            << false;
        QTest::newRow("published runs out after a difference")
            << "1.0.1.2" << "1.1" << QStringList{"INFO: 1:1", "INFO: 0:1", "INFO: Need to update! V1.1"} << true;
    }
    void comparison()
    {
        QFETCH(QString, running);
        QFETCH(QString, published);
        QFETCH(QStringList, lines);
        QFETCH(bool, newer);
        LogCapture log;
        QCOMPARE(published_is_newer(running, published), newer);
        QCOMPARE(log.lines(), lines);
    }

    // Older as numbers only when every component of both is a run of ASCII digits; components
    // missing at the end count as 0, leading zeros do not count.
    void numerically_older_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("older");
        QTest::newRow("1.0.1.9 is older than 1.0.1.10") << "1.0.1.9" << "1.0.1.10" << true;
        QTest::newRow("1.0.1.10 is not older than 1.0.1.9") << "1.0.1.10" << "1.0.1.9" << false;
        QTest::newRow("equal is not older") << "1.0.9.0" << "1.0.9.0" << false;
        QTest::newRow("0 is older than 9") << "0" << "9" << true;
        QTest::newRow("9 is not older than 0") << "9" << "0" << false;
        QTest::newRow("09 is older than 10") << "09" << "10" << true;
        QTest::newRow("leading zeros do not count: 010 equals 10") << "010" << "10" << false;
        QTest::newRow("leading zeros do not count: 10 equals 0010") << "10" << "0010" << false;
        QTest::newRow("a missing component counts as 0: 1.0 equals 1") << "1.0" << "1" << false;
        QTest::newRow("a missing component counts as 0: 1 is older than 1.0.1") << "1" << "1.0.1" << true;
        QTest::newRow("1.0.1 is not older than 1") << "1.0.1" << "1" << false;
        QTest::newRow("a missing component counts as 0: 1 equals 1.0") << "1" << "1.0" << false;
        QTest::newRow("a missing component counts as 0: 1.2 equals 1.2.0.0") << "1.2" << "1.2.0.0" << false;
        QTest::newRow("a missing component counts as 0: 1.2 is older than 1.2.0.1") << "1.2" << "1.2.0.1" << true;
        QTest::newRow("a zero of several digits is 0: 1.00 equals 1") << "1.00" << "1" << false;
        QTest::newRow("a zero of several digits is 0: 1 equals 1.000") << "1" << "1.000" << false;
        QTest::newRow("a slash, just below 0, is no digit") << "1./" << "1.5" << false;
        QTest::newRow("a colon, just above 9, is no digit") << "1.:" << "1.5" << false;
        QTest::newRow("a running version that is no number") << "1.0" << "1.0-beta" << false;
        QTest::newRow("an empty component is no number") << "1..0" << "2" << false;
        QTest::newRow("an empty text is no number") << "" << "1" << false;
        QTest::newRow("a long component compared by its digits")
            << "1.99999999999999999999" << "1.100000000000000000000" << true;
    }
    void numerically_older()
    {
        QFETCH(QString, published);
        QFETCH(QString, running);
        QFETCH(bool, older);
        QCOMPARE(::numerically_older(published, running), older);
    }

    // A version names the package file only by itself: never a folder, a drive or a stream.
    void version_that_can_not_name_the_package_file_is_refused_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("names");
        QTest::newRow("a plain version") << "1.0.2.0" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a dot") << "." << false;
        QTest::newRow("two dots") << ".." << false;
        QTest::newRow("three dots are a name") << "..." << true;
        QTest::newRow("a leading dot is a name") << ".1" << true;
        QTest::newRow("two dots and a digit are a name") << "..1" << true;
        QTest::newRow("a slash") << "1.0/2" << false;
        QTest::newRow("a leading slash") << "/1.0" << false;
        QTest::newRow("a backslash") << "1.0\\2" << false;
        QTest::newRow("a trailing backslash") << "1.0\\" << false;
        QTest::newRow("a drive colon") << "C:1.0" << false;
        QTest::newRow("a colon inside") << "1.0:2" << false;
        QTest::newRow("a NUL") << QString("1.0") + QChar(0) + "2" << false;
    }
    void version_that_can_not_name_the_package_file_is_refused()
    {
        QFETCH(QString, version);
        QFETCH(bool, names);
        const Status checked = check_version_names_a_file(version);
        QCOMPARE(bool(checked), names);
        if (!names) {
            QCOMPARE(checked.kind, FailureKind::Unreadable);
            QCOMPARE(checked.error, "the version text \"" + version + "\" can not name the package file");
        }
    }

    void newer_release_found()
    {
        UpdateFakes fakes;
        fakes.point_settings(QString());
        fakes.publish("1.0.2.0", "c2lnbmF0dXJl", "notes");
        const auto found = find_newer_release("1.0.1.2");
        QVERIFY2(found, qPrintable(found.error));
        QVERIFY(found->has_value());
        QCOMPARE((*found)->version, QString("1.0.2.0"));
        QCOMPARE((*found)->downloadpath, fakes.share_link());
        QCOMPARE((*found)->information, QString("notes"));
        QCOMPARE((*found)->signature, QString("c2lnbmF0dXJl"));
        // The second product's id and secret were asked for.
        const QByteArray get = fakes.config.requests().last().target;
        QVERIFY2(get.contains("secret=s-tonquill&product_id=p-tonquill"), get.constData());
    }

    void equal_release_is_no_update()
    {
        UpdateFakes fakes;
        fakes.point_settings(QString());
        fakes.publish("1.0.1.2");
        const auto found = find_newer_release("1.0.1.2");
        QVERIFY2(found, qPrintable(found.error));
        QVERIFY(!found->has_value());
    }

    // The record call failing is a network failure too: nothing is compared, nothing offered.
    void a_failed_record_call_is_a_network_failure()
    {
        UpdateFakes fakes;
        fakes.point_settings(QString());
        fakes.publish("1.0.2.0");
        fakes.set_record_status(500);
        LogCapture log;
        const auto found = find_newer_release("1.0.1.2");
        QVERIFY(!found);
        QCOMPARE(found.kind, FailureKind::Status);
        QCOMPARE(found.error, QString("the configuration service answered with status 500"));
        QCOMPARE(log.lines().filter("Need to update"), QStringList());
        QCOMPARE(fakes.config_requests(), 2);
    }

    void skipped_steps_data()
    {
        QTest::addColumn<QByteArray>("unset");  // a credential left out, or nothing
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("list_status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        const QString no_credentials = "No credentials for the configuration service, skip update!";
        const QString too_few = "Can not read the release record, skip update! (the product list holds fewer than two "
                                "products)";
        QTest::newRow("no application id: no request")
            << QByteArray("TONQUILL_APP_ID") << 2 << 200 << int(FailureKind::Local) << no_credentials << 0
            << no_credentials;
        QTest::newRow("no application secret: no request")
            << QByteArray("TONQUILL_APP_SECRET") << 2 << 200 << int(FailureKind::Local) << no_credentials << 0
            << no_credentials;
        QTest::newRow("fewer than two products") << QByteArray() << 1 << 200 << int(FailureKind::Unreadable)
                                                 << "Can not read the release record, skip update!" << 1 << too_few;
        QTest::newRow("empty product list") << QByteArray() << 0 << 200 << int(FailureKind::Unreadable)
                                            << "Can not read the release record, skip update!" << 1 << too_few;
        QTest::newRow("list answered 404 is a network failure")
            << QByteArray() << 2 << 404 << int(FailureKind::Status) << QString() << 1
            << "the configuration service answered with status 404";
    }
    void skipped_steps()
    {
        QFETCH(QByteArray, unset);
        QFETCH(int, products);
        QFETCH(int, list_status);
        QFETCH(int, kind);
        QFETCH(QString, warning);
        QFETCH(int, requests);
        QFETCH(QString, error);
        UpdateFakes fakes;
        fakes.point_settings(QString());
        if (!unset.isEmpty()) {
            qunsetenv(unset.constData());
            reload_settings();
        }
        fakes.publish("1.0.2.0");
        fakes.set_product_count(products);
        fakes.set_list_status(list_status);
        LogCapture log;
        const auto found = find_newer_release("1.0.1.2");
        QVERIFY(!found);
        QCOMPARE(int(found.kind), kind);
        QCOMPARE(log.messages(QtWarningMsg), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(fakes.config_requests(), requests);
        QCOMPARE(found.error, error);
    }
};

QTEST_GUILESS_MAIN(tst_newer_release)
#include "tst_newer_release.moc"
