// Cutting server texts to the length of the place they are shown or logged in.
#include "platform/text_cut.h"

#include <QtTest>

class tst_text_cut : public QObject {
    Q_OBJECT
private slots:
    void cut_text_keeps_the_start_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shorter stays") << "abc" << 5 << "abc";
        QTest::newRow("at the length stays") << "abcde" << 5 << "abcde";
        QTest::newRow("one past is cut with an ellipsis") << "abcdef" << 5 << "abcd…";
        QTest::newRow("Chinese counts per character") << "周杰伦晴天七里香" << 4 << "周杰伦…";
        QTest::newRow("a surrogate pair is not split") << QString::fromUtf8("ab\xF0\x9F\x8E\xB5xyz") << 4 << "ab…";
        QTest::newRow("a surrogate pair before the cut stays whole")
            << QString::fromUtf8("a\xF0\x9F\x8E\xB5xyz") << 4 << QString::fromUtf8("a\xF0\x9F\x8E\xB5…");
        QTest::newRow("a surrogate pair at the start is not split")
            << QString::fromUtf8("\xF0\x9F\x8E\xB5xyz") << 2 << "…";
        QTest::newRow("room for the ellipsis only") << "abc" << 1 << "…";
        QTest::newRow("no room still shows the ellipsis") << "abc" << 0 << "…";
        QTest::newRow("empty stays") << "" << 3 << "";
    }
    void cut_text_keeps_the_start()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QString, expected);
        QCOMPARE(cut_text(text, length), expected);
        // A cut text shows at least the ellipsis.
        QVERIFY(cut_text(text, length).size() <= qMax(length, 1));
    }

    void limits_of_the_places()
    {
        QCOMPARE(kBoxTextLength, 500);
        QCOMPARE(kLogTextLength, 500);
        QCOMPARE(kCellTextLength, 1000);
        const QString huge(15 * 1024 * 1024, QLatin1Char('x'));
        const QString cut = cut_text(huge, 500);
        QCOMPARE(cut.size(), 500);
        QCOMPARE(cut, QString(499, QLatin1Char('x')) + QStringLiteral("…"));
    }
};

QTEST_GUILESS_MAIN(tst_text_cut)
#include "tst_text_cut.moc"
