// The file-name rule of this system (POSIX here).
#include "platform/filenames.h"

#include <QtTest>

class tst_filenames : public QObject {
    Q_OBJECT
private slots:
    void file_name_accepted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain name") << "Rain - Blue.m4a" << true;
        QTest::newRow("Chinese name") << "晴天 - 周杰伦.lrc" << true;
        QTest::newRow("colon and backslash are ordinary characters here") << "a:b\\c.m4a" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "AC/DC.m4a" << false;
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
        QTest::newRow("255 bytes") << QString(255, QLatin1Char('x')) << true;
        QTest::newRow("256 bytes") << QString(256, QLatin1Char('x')) << false;
        // 86 Chinese characters are 258 bytes of UTF-8.
        QTest::newRow("86 Chinese characters are too long") << QString(86, QChar(0x6674)) << false;
    }

    void file_name_accepted()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(::file_name_accepted(name), accepted);
    }
};

QTEST_GUILESS_MAIN(tst_filenames)
#include "tst_filenames.moc"
