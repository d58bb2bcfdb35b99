// Same-name numbering of the song files within one batch.
#include "downloader/name_deduplicator.h"

#include <QtTest>

namespace {

Song song(const QString &title, const QString &author)
{
    return Song{title, author, false, QVariant(), QVariant()};
}

}  // namespace

class tst_name_deduplicator : public QObject {
    Q_OBJECT
private slots:
    void numbering_data()
    {
        QTest::addColumn<QStringList>("saved");  // "title|singer" of the songs saved before, in order
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("expected");

        QTest::newRow("first of its name is bare") << QStringList{} << "Rain" << "Blue" << "Rain - Blue";
        QTest::newRow("second of a name gets (2)") << QStringList{"Rain|Blue"} << "Rain" << "Blue" << "Rain - Blue (2)";
        QTest::newRow("third of a name gets (3)")
            << QStringList{"Rain|Blue", "Rain|Blue"} << "Rain" << "Blue" << "Rain - Blue (3)";
        QTest::newRow("names that differ in case only are the same name")
            << QStringList{"Rain|Blue"} << "RAIN" << "blue" << "RAIN - blue (2)";
        QTest::newRow("another name stays bare") << QStringList{"Rain|Blue"} << "Snow" << "Blue" << "Snow - Blue";
        QTest::newRow("a number taken by another song's name is passed over")
            << QStringList{"Rain|Blue", "Rain|Blue (2)"} << "Rain" << "Blue" << "Rain - Blue (3)";
        QTest::newRow("a replaced character is the same name as its full-width form")
            << QStringList{"AC/DC|Blue"} << "AC／DC" << "Blue" << "AC／DC - Blue (2)";
        QTest::newRow("a dropped character is the same name as none")
            << QStringList{"Rain|Blue"} << "Ra\u202ein" << "Blue" << "Rain - Blue (2)";
        QTest::newRow("numbering follows a cut name")
            << QStringList{QString(300, QLatin1Char('a')) + "|Blue"} << QString(300, QLatin1Char('a')) << "Blue"
            << QString(237, QLatin1Char('a')) + " (2)";
        QTest::newRow("Chinese name gets (2)")
            << QStringList{"晴天|周杰伦"} << "晴天" << "周杰伦" << "晴天 - 周杰伦 (2)";
    }
    void numbering()
    {
        QFETCH(QStringList, saved);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, expected);
        NameDeduplicator names;
        for (int i = 0; i < saved.size(); ++i) {
            const QStringList parts = saved.at(i).split(QLatin1Char('|'));
            const Song s = song(parts.at(0), parts.at(1));
            names.saved(i, names.base_name(i, s));
        }
        QCOMPARE(names.base_name(saved.size(), song(title, author)), expected);
    }

    void a_position_keeps_the_name_its_audio_was_saved_under()
    {
        NameDeduplicator names;
        const Song rain = song(QStringLiteral("Rain"), QStringLiteral("Blue"));
        names.saved(0, names.base_name(0, rain));
        names.saved(1, names.base_name(1, rain));
        // The lyrics of both songs ask after their audio was saved.
        QCOMPARE(names.base_name(0, rain), QStringLiteral("Rain - Blue"));
        QCOMPARE(names.base_name(1, rain), QStringLiteral("Rain - Blue (2)"));
    }

    void a_name_not_saved_is_not_taken()
    {
        NameDeduplicator names;
        const Song rain = song(QStringLiteral("Rain"), QStringLiteral("Blue"));
        QCOMPARE(names.base_name(0, rain), QStringLiteral("Rain - Blue"));
        // The first song's audio failed: the next song of that name gets the bare name.
        QCOMPARE(names.base_name(1, rain), QStringLiteral("Rain - Blue"));
    }
};

QTEST_GUILESS_MAIN(tst_name_deduplicator)
#include "tst_name_deduplicator.moc"
