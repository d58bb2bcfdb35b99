// The song list as a value and the guarded store that one lookup's list replaces in one step.
#include "downloader/song_store.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

QList<Song> numbered_songs(int n)
{
    QList<Song> songs;
    for (int i = 0; i < n; ++i)
        songs.append(Song{QStringLiteral("t%1").arg(i), QStringLiteral("a%1").arg(i), false, QVariant(), QVariant()});
    return songs;
}

}  // namespace

class tst_song_store : public QObject {
    Q_OBJECT
private slots:
    void from_songs_removes_double_quotes_from_titles_and_singers_only()
    {
        const SongList list = SongList::from_songs(
            {Song{QStringLiteral("say \"hi\""), QStringLiteral("\"Blue\""), QStringLiteral("a \"quoted\" line"),
                  QStringLiteral("https://x.test/a\"b"), QStringLiteral("https://x.test/\"p")}});
        QCOMPARE(list.music_title, QStringList{"say hi"});
        QCOMPARE(list.music_author, QStringList{"Blue"});
        QCOMPARE(list.music_lrc, QVariantList{QStringLiteral("a \"quoted\" line")});
        QCOMPARE(list.music_download_url, QVariantList{QStringLiteral("https://x.test/a\"b")});
        QCOMPARE(list.music_pic_url, QVariantList{QStringLiteral("https://x.test/\"p")});
    }

    void a_song_is_a_position_every_list_reaches()
    {
        // A reply read in part: the third song has its title, singer, lyrics and link only.
        SongList list = SongList::from_songs(numbered_songs(2));
        list.music_title << QStringLiteral("t2");
        list.music_author << QStringLiteral("a2");
        list.music_lrc << false;
        list.music_download_url << QVariant();
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.songs().size(), 2);
        QVERIFY(list.at(1).has_value());
        QCOMPARE(list.at(1)->title, QStringLiteral("t1"));
        QVERIFY(!list.at(2).has_value());
        QVERIFY(!list.at(-1).has_value());
    }

    void replace_and_clear()
    {
        SongStore store;
        QCOMPARE(store.count(), 0);
        store.replace(SongList::from_songs(numbered_songs(3)));
        QCOMPARE(store.count(), 3);
        QCOMPARE(store.at(2)->author, QStringLiteral("a2"));
        QCOMPARE(store.songs().size(), 3);
        store.clear();
        QCOMPARE(store.count(), 0);
        QVERIFY(store.lists().music_title.isEmpty());
    }

    void readers_see_the_old_list_or_the_new_never_a_mix()
    {
        // Lists of 3 and of 50 songs take turns; a reader on another thread must only ever see
        // 3 or 50, with the titles of that list.
        const SongList small = SongList::from_songs(numbered_songs(3));
        const SongList large = SongList::from_songs(numbered_songs(50));
        SongStore store;
        store.replace(small);
        std::atomic<bool> done{false};
        std::atomic<int> odd{0};
        std::thread reader([&] {
            while (!done.load()) {
                const QList<Song> seen = store.songs();
                if (seen.size() != 3 && seen.size() != 50)
                    ++odd;
                else if (seen.last().title != QStringLiteral("t%1").arg(seen.size() - 1))
                    ++odd;
            }
        });
        for (int round = 0; round < 2000; ++round)
            store.replace(round % 2 ? small : large);
        done.store(true);
        reader.join();
        QCOMPARE(odd.load(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_song_store)
#include "tst_song_store.moc"
