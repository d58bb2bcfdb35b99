// The file-name rule of this system (POSIX here), and the rule that makes a name that every
// system keeps.
#include "platform/file_name_rule.h"
#include "platform/filenames.h"
#include "support/file_name_cases.h"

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

    void song_file_name_base_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("singer");
        QTest::addColumn<QString>("base");
        for (const SongNameCase &c : song_name_cases())
            QTest::newRow(c.row) << QString::fromStdU16String(c.title) << QString::fromStdU16String(c.singer)
                                 << QString::fromStdU16String(c.base);
    }
    void song_file_name_base()
    {
        QFETCH(QString, title);
        QFETCH(QString, singer);
        QFETCH(QString, base);
        const QString got =
            QString::fromStdU16String(::song_file_name_base(title.toStdU16String(), singer.toStdU16String()));
        QCOMPARE(got, base);
        if (base.isEmpty())
            return;
        // The name, numbered and with its extension, and the file it is saved through are kept here.
        QVERIFY(::file_name_accepted(got + " (9999).m4a.XXXXXX"));
    }

    void file_name_base_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base");
        for (const NameBaseCase &c : name_base_cases())
            QTest::newRow(c.row) << QString::fromStdU16String(c.text) << QString::fromStdU16String(c.base);
    }
    void file_name_base()
    {
        QFETCH(QString, text);
        QFETCH(QString, base);
        QCOMPARE(QString::fromStdU16String(::file_name_base(text.toStdU16String())), base);
    }
};

QTEST_GUILESS_MAIN(tst_filenames)
#include "tst_filenames.moc"
