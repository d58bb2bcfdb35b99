// The form encoding of request bodies.
#include "platform/form.h"

#include <QtTest>

class tst_form : public QObject {
    Q_OBJECT
private slots:
    void form_encode_keeps_only_unreserved_bytes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("letters digits and _.- stay") << "azAZ09_.-" << QByteArray("azAZ09_.-");
        QTest::newRow("space becomes plus") << "a b  c" << QByteArray("a+b++c");
        QTest::newRow("Chinese as UTF-8 bytes")
            << "周杰伦 晴天" << QByteArray("%E5%91%A8%E6%9D%B0%E4%BC%A6+%E6%99%B4%E5%A4%A9");
        QTest::newRow("slash colon tilde") << "a~b:c/d" << QByteArray("a%7Eb%3Ac%2Fd");
        QTest::newRow("form delimiters") << "+&=%?#" << QByteArray("%2B%26%3D%25%3F%23");
        QTest::newRow("quotes and control bytes") << "\"'\n" << QByteArray("%22%27%0A");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void form_encode_keeps_only_unreserved_bytes()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(form_encode(value), encoded);
    }
};

QTEST_GUILESS_MAIN(tst_form)
#include "tst_form.moc"
