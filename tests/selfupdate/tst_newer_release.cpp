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

    // The numeric order that refuses a signed old release at OK, though the text order offers it.
    void numeric_order_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("older");
        QTest::newRow("1.0.1.9 is older than 1.0.1.10") << "1.0.1.9" << "1.0.1.10" << true;
        QTest::newRow("1.0.1.10 is not older than 1.0.1.9") << "1.0.1.10" << "1.0.1.9" << false;
        QTest::newRow("equal versions are not older") << "1.0.1.2" << "1.0.1.2" << false;
        QTest::newRow("leading zeros count for nothing") << "1.0.01.2" << "1.0.1.2" << false;
        QTest::newRow("a missing component counts as 0") << "1.0.1" << "1.0.1.0" << false;
        QTest::newRow("a missing component below a running 1") << "1.0.1" << "1.0.1.1" << true;
        QTest::newRow("components longer than any number type")
            << "1.99999999999999999999" << "1.100000000000000000000" << true;
        QTest::newRow("a component that is not a number: not older") << "1.0.a" << "1.0.1" << false;
        QTest::newRow("an empty component: not older") << "1..1" << "1.0.2" << false;
        QTest::newRow("a sign is not a digit") << "1.0.-1" << "1.0.1" << false;
    }
    void numeric_order()
    {
        QFETCH(QString, published);
        QFETCH(QString, running);
        QFETCH(bool, older);
        QCOMPARE(numerically_older(published, running), older);
    }

    void version_names_a_file_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("names");
        QTest::newRow("a dotted version") << "1.0.2.0" << true;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a dot") << "." << false;
        QTest::newRow("two dots") << ".." << false;
        QTest::newRow("a slash") << "1/2" << false;
        QTest::newRow("a backslash") << "1\\2" << false;
        QTest::newRow("a drive colon") << "C:1" << false;
        QTest::newRow("a NUL") << QString("1") + QChar(0) + "2" << false;
    }
    void version_names_a_file()
    {
        QFETCH(QString, version);
        QFETCH(bool, names);
        const Status named = check_version_names_a_file(version);
        QCOMPARE(bool(named), names);
        if (!names)
            QCOMPARE(named.error, "the version text \"" + version + "\" can not name the package file");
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

    void skipped_steps_data()
    {
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("list_status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("requests");
        QTest::newRow("no credentials: no request")
            << false << 2 << 200 << int(FailureKind::Local)
            << "No credentials for the configuration service, skip update!" << 0;
        QTest::newRow("fewer than two products")
            << true << 1 << 200 << int(FailureKind::Unreadable) << "Can not read the release record, skip update!" << 1;
        QTest::newRow("empty product list")
            << true << 0 << 200 << int(FailureKind::Unreadable) << "Can not read the release record, skip update!" << 1;
        QTest::newRow("list answered 404 is a network failure")
            << true << 2 << 404 << int(FailureKind::Status) << QString() << 1;
    }
    void skipped_steps()
    {
        QFETCH(bool, credentials);
        QFETCH(int, products);
        QFETCH(int, list_status);
        QFETCH(int, kind);
        QFETCH(QString, warning);
        QFETCH(int, requests);
        UpdateFakes fakes;
        fakes.point_settings(QString());
        if (!credentials) {
            qunsetenv("TONQUILL_APP_ID");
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
    }
};

QTEST_GUILESS_MAIN(tst_newer_release)
#include "tst_newer_release.moc"
