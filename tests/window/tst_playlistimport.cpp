#include "window/mainwindow.h"
#include "support/check_boxes.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/message_boxes.h"
#include "support/window_lookup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::string migu_entry(const std::string &id)
{
    return "<a class=\"song-name-txt\" href=\"/v3/music/song/" + id + "\" title=\"t" + id + "\" target=\"_blank\">t" +
           id + "</a>\n";
}

std::string kugou_entry(const std::string &id)
{
    return "<li><a title=\"t\" hidefocus=\"true\" href=\"/song/" + id +
           "\" data=\"d\"><input type=\"checkbox\"  "
           "class=\"cb checkItem\" checked=\"true\" id=\"chk_" +
           id + "\">\n";
}

}  // namespace

class tst_playlistimport : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::atomic<int> parse_delay_ms_{0};
    std::atomic<bool> release_slow_{false};

    static void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
    }

    // Presses the info button in playlist mode and waits until the import has ended.
    QList<SeenBox> import(MainWinodw &w, const QString &platform, const QString &id)
    {
        choose(w.cbox_download_mode, QStringLiteral("歌单(多)"));
        choose(w.cbox_platform, platform);
        w.ledit_input->setText(id);
        return closing_boxes([&w] {
            QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(w.pbtn_get_info->isEnabled(), 60000);
        });
    }

    int songs_requested() const
    {
        int n = 0;
        for (const RecordedRequest &r : server_->requests())
            n += r.method == "POST";
        return n;
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<TestHttpsServer>();
        // MiGu playlists: "25" spreads 25 songs over three pages, "3" has one page, "empty"
        // none; "gaps" holds IDs that the parse service cannot resolve.
        server_->get(R"(/v3/music/playlist/(\w+))", [this](const httplib::Request &req, httplib::Response &res) {
            const std::string list = req.matches[1];
            const int page = std::stoi(req.get_param_value("page"));
            std::string html = "<html>\n";
            if (list == "25") {
                if (page == 1)
                    html +=
                        "<a href=\"/v3/music/playlist/25?page=1\">1</a><a href=\"/v3/music/playlist/25?page=2\">2</a>"
                        "<a href=\"/v3/music/playlist/25?page=3\">3</a>\n";
                for (int i = (page - 1) * 10; i < std::min(25, page * 10); ++i)
                    html += migu_entry("m" + std::to_string(i + 1));
            } else if (list == "3") {
                for (int i = 1; i <= 3; ++i)
                    html += migu_entry("s" + std::to_string(i));
            } else if (list == "gaps") {
                html += migu_entry("g1") + migu_entry("xbad") + migu_entry("g2");
            } else if (list == "holes" || list == "holesandgaps") {
                // Three pages of two songs; page 2 fails.
                if (page == 2) {
                    res.status = 500;
                    return;
                }
                if (page == 1)
                    html += "<a href=\"/v3/music/playlist/h?page=1\">1</a><a href=\"/v3/music/playlist/h?page=2\">2</a>"
                            "<a href=\"/v3/music/playlist/h?page=3\">3</a>\n";
                const std::string bad = list == "holesandgaps" && page == 3 ? "x" : "h";
                html += migu_entry("h" + std::to_string(page) + "a") + migu_entry(bad + std::to_string(page) + "b");
            } else if (list == "endless") {
                // A pager naming the largest int: every page shows it and one song of its own.
                html += "<a href=\"/v3/music/playlist/endless?page=2147483647\">2147483647</a>\n" +
                        migu_entry("e" + std::to_string(page));
            } else if (list == "down") {
                res.status = 503;
                return;
            } else if (list == "slow") {
                html += migu_entry("slow1") + migu_entry("slow2");
            } else if (list == "trickle") {
                // A live but endless page: a byte every 200 ms, so no wait for data runs out.
                res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink &sink) {
                    for (int i = 0; i < 150 && !release_slow_.load(); ++i) {
                        if (!sink.write(" ", 1))
                            return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                    sink.done();
                    return true;
                });
                return;
            }
            res.set_content(html, "text/html");
        });
        server_->get(R"(/yy/special/single/(\w+)\.html)", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<ul>\n" + kugou_entry("k1") + kugou_entry("k2") + "</ul>\n", "text/html");
        });
        // The parse service answers a link lookup with one song named after the ID at the end
        // of the song page address; a name lookup with two songs.
        server_->post("/", [this](const httplib::Request &req, httplib::Response &res) {
            const std::string input = req.get_param_value("input");
            const std::string filter = req.get_param_value("filter");
            for (int waited = 0; waited < parse_delay_ms_.load() && !release_slow_.load(); waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (filter == "name") {
                res.set_content(R"({"code":200,"data":[{"title":"n1","author":"a","lrc":false,"url":null,"pic":""},)"
                                R"({"title":"n2","author":"a","lrc":false,"url":null,"pic":""}]})",
                                "application/json");
                return;
            }
            size_t cut = input.find("#hash=");
            cut = cut == std::string::npos ? input.rfind('/') + 1 : cut + 6;
            const std::string id = input.substr(cut);
            if (id.rfind("x", 0) == 0) {
                res.set_content(R"({"code":404,"error":"not found"})", "application/json");
                return;
            }
            const std::string audio = "https://" + server_->host().toStdString() + "/audio/" + id;
            res.set_content(R"({"code":200,"data":[{"title":"Song )" + id +
                                R"(","author":"Singer","lrc":"[00:01]la\nla","url":")" + audio +
                                R"(","pic":""},{"title":"Other","author":"B","lrc":false,"url":null,"pic":""}]})",
                            "application/json");
        });
        server_->get(R"(/audio/(\w+))", [this](const httplib::Request &req, httplib::Response &res) {
            const std::string id = req.matches[1];
            if (id == "slow1") {
                for (int i = 0; i < 200 && !release_slow_.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            res.set_content("audio of " + id, "audio/mp4");
        });
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()},
                           {"TONQUILL_MIGU_HOST", server_.get()},
                           {"TONQUILL_KUGOU_HOST", server_.get()}});
    }

    void init()
    {
        server_->clear_requests();
        parse_delay_ms_ = 0;
        release_slow_ = false;
        for (const QString &f : QDir().entryList({QStringLiteral("*.m4a"), QStringLiteral("*.lrc")}, QDir::Files))
            QFile::remove(f);
    }

    void migu_playlist_fills_every_row_checked_and_downloads_all()
    {
        MainWinodw w;
        const QList<SeenBox> boxes = import(w, QStringLiteral("咪咕"), QStringLiteral("25"));
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(songs_requested(), 25);
        QCOMPARE(w.tableWidget->rowCount(), 25);
        QCOMPARE(w.all_header_checkbox.size(), 25);
        QCOMPARE(checked_count(w.all_header_checkbox), 25);
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键反选"));
        QCOMPARE(w.tableWidget->item(0, 1)->text(), QStringLiteral("Song m1"));
        QCOMPARE(w.tableWidget->item(24, 1)->text(), QStringLiteral("Song m25"));
        QCOMPARE(w.pbar_download->value(), 100);

        QTest::mouseClick(w.pbtn_download, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(QDir().entryList({QStringLiteral("*.m4a")}, QDir::Files).size(), 25, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(w.pbar_download->value(), 100, 10000);
        QFile f(QStringLiteral("Song m17 - Singer.m4a"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("audio of m17"));

        // The next press of the toggle unchecks the whole playlist.
        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(checked_count(w.all_header_checkbox), 0);
    }

    void short_playlist_keeps_ten_rows_and_a_later_lookup_replaces_it()
    {
        MainWinodw w;
        QCOMPARE(import(w, QStringLiteral("咪咕"), QStringLiteral("3")).size(), 0);
        QCOMPARE(w.tableWidget->rowCount(), 10);
        QCOMPARE(w.all_header_checkbox.size(), 3);
        QCOMPARE(checked_count(w.all_header_checkbox), 3);
        QVERIFY(!w.tableWidget->item(3, 0));

        choose(w.cbox_download_mode, QStringLiteral("音乐名称(单)"));
        w.ledit_input->setText(QStringLiteral("n"));
        QCOMPARE(closing_boxes([&w] { QVERIFY(finish_lookup(w)); }).size(), 0);
        QCOMPARE(w.all_header_checkbox.size(), 2);
        QCOMPARE(checked_count(w.all_header_checkbox), 1);
        QCOMPARE(w.tableWidget->item(0, 1)->text(), QStringLiteral("n1"));
        QVERIFY(!w.tableWidget->item(2, 1));
    }

    void kugou_playlist_resolves_song_page_hashes()
    {
        MainWinodw w;
        QCOMPARE(import(w, QStringLiteral("酷狗"), QStringLiteral("546")).size(), 0);
        QCOMPARE(w.all_header_checkbox.size(), 2);
        QCOMPARE(w.tableWidget->item(1, 1)->text(), QStringLiteral("Song k2"));
        const QList<RecordedRequest> requests = server_->requests();
        QCOMPARE(requests.first().target, QByteArray("/yy/special/single/546.html"));
        const QByteArray expected = "input=http%3A%2F%2F" + server_->host().toUtf8().replace(":", "%3A") +
                                    "%2Fsong%2F%23hash%3Dk1&filter=url&type=_&page=1";
        QCOMPARE(requests.at(1).body, expected);
    }

    void unresolved_ids_are_counted_in_one_box()
    {
        MainWinodw w;
        LogCapture log;
        const QList<SeenBox> boxes = import(w, QStringLiteral("咪咕"), QStringLiteral("gaps"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, QStringLiteral("歌单中共有 3 首歌曲，其中 1 首未能获取到歌曲信息。"));
        QCOMPARE(w.all_header_checkbox.size(), 2);
        QCOMPARE(w.tableWidget->item(1, 1)->text(), QStringLiteral("Song g2"));
        QVERIFY(
            log.messages(QtWarningMsg).contains(QStringLiteral("Playlist song xbad could not be resolved: not found")));
    }

    void a_partly_read_playlist_says_what_is_missing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("a page that failed")
            << "holes" << QStringLiteral("歌单中有 1 页未能读取，这些页上的歌曲未能导入；表格中是其余的 4 首歌曲。")
            << QStringList{"Song h1a", "Song h1b", "Song h3a", "Song h3b"};
        QTest::newRow("a page and an ID that failed")
            << "holesandgaps"
            << QStringLiteral("歌单中共有 4 首歌曲，其中 1 首未能获取到歌曲信息。\n"
                              "歌单中有 1 页未能读取，这些页上的歌曲未能导入；表格中是其余的 3 首歌曲。")
            << QStringList{"Song h1a", "Song h1b", "Song h3a"};
    }
    void a_partly_read_playlist_says_what_is_missing()
    {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QStringList, titles);
        MainWinodw w;
        const QList<SeenBox> boxes = import(w, QStringLiteral("咪咕"), id);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, text);
        QStringList shown;
        for (int row = 0; row < w.tableWidget->rowCount(); ++row)
            if (QTableWidgetItem *item = w.tableWidget->item(row, 1))
                shown << item->text();
        QCOMPARE(shown, titles);
        QCOMPARE(checked_count(w.all_header_checkbox), titles.size());
    }

    void unreadable_playlist_pages_are_no_empty_playlist()
    {
        MainWinodw w;
        const QList<SeenBox> boxes = import(w, QStringLiteral("咪咕"), QStringLiteral("down"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("歌单的 2 页都未能读取，请检查网络后重试！"));
        QCOMPARE(w.all_header_checkbox.size(), 0);
    }

    void a_pager_of_2147483647_stops_at_the_page_limit_with_a_box()
    {
        MainWinodw w;
        const QList<SeenBox> boxes = import(w, QStringLiteral("咪咕"), QStringLiteral("endless"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, QStringLiteral("歌单超过 200 页，只导入了前 200 页的歌曲。"));
        int pages = 0;
        for (const RecordedRequest &r : server_->requests())
            pages += r.method == "GET" && r.path.startsWith("/v3/music/playlist/");
        QCOMPARE(pages, 200);
        QCOMPARE(songs_requested(), 200);
        QCOMPARE(w.tableWidget->item(199, 1)->text(), QStringLiteral("Song e200"));
        QVERIFY(w.pbtn_download->isEnabled());
    }

    void empty_playlist_warns_and_keeps_the_table()
    {
        MainWinodw w;
        QCOMPARE(import(w, QStringLiteral("咪咕"), QStringLiteral("3")).size(), 0);
        const QList<SeenBox> boxes = import(w, QStringLiteral("咪咕"), QStringLiteral("empty"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("没有从这个歌单中读到任何歌曲，请检查歌单ID是否正确！"));
        QCOMPARE(w.all_header_checkbox.size(), 3);
        QCOMPARE(w.tableWidget->item(2, 1)->text(), QStringLiteral("Song s3"));
    }

    void other_platforms_send_nothing_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("QQ") << "QQ";
        QTest::newRow("NetEase") << "网易云";
        QTest::newRow("Kuwo") << "酷我";
    }
    void other_platforms_send_nothing()
    {
        QFETCH(QString, platform);
        MainWinodw w;
        const QList<SeenBox> boxes = import(w, platform, QStringLiteral("25"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, QStringLiteral("歌单导入目前只支持酷狗和咪咕，请切换平台后重试！"));
        QVERIFY(server_->requests().isEmpty());
    }

    void buttons_are_disabled_while_importing()
    {
        MainWinodw w;
        parse_delay_ms_ = 300;
        choose(w.cbox_download_mode, QStringLiteral("歌单(多)"));
        choose(w.cbox_platform, QStringLiteral("咪咕"));
        w.ledit_input->setText(QStringLiteral("3"));
        QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton);
        QVERIFY(!w.pbtn_get_info->isEnabled());
        QVERIFY(!w.pbtn_download->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.pbar_download->value() > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w.pbtn_get_info->isEnabled(), 20000);
        QVERIFY(w.pbtn_download->isEnabled());
        QCOMPARE(w.all_header_checkbox.size(), 3);
    }

    void no_import_while_a_download_runs()
    {
        MainWinodw w;
        QCOMPARE(import(w, QStringLiteral("咪咕"), QStringLiteral("slow")).size(), 0);
        QTest::mouseClick(w.pbtn_download, Qt::LeftButton);  // the first song's audio hangs
        const int before = songs_requested();
        const QList<SeenBox> boxes = closing_boxes([&w] { QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("当前有歌曲正在下载，请等待下载完成后再导入歌单！"));
        QCOMPARE(songs_requested(), before);
        release_slow_ = true;
        QTRY_COMPARE_WITH_TIMEOUT(QDir().entryList({QStringLiteral("*.m4a")}, QDir::Files).size(), 2, 30000);
    }

    // Starts importing the MiGu playlist `id`, waits until `busy` holds, then closes and destroys
    // the window; `elapsed` gets how long closing took in ms.
    void close_during_import(const QString &id, const std::function<bool()> &busy, qint64 *elapsed)
    {
        auto w = std::make_unique<MainWinodw>();
        choose(w->cbox_download_mode, QStringLiteral("歌单(多)"));
        choose(w->cbox_platform, QStringLiteral("咪咕"));
        w->ledit_input->setText(id);
        w->show();
        QTest::mouseClick(w->pbtn_get_info, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(busy(), 20000);
        QElapsedTimer timer;
        timer.start();
        w->close();
        w.reset();
        *elapsed = timer.elapsed();
        release_slow_ = true;
    }

    void closing_the_window_stops_an_import()
    {
        // Far longer than the bound below, so only a cut-off lookup lets the window close in time.
        parse_delay_ms_ = 30000;
        qint64 elapsed = -1;
        close_during_import(QStringLiteral("25"), [this] { return songs_requested() >= 1; }, &elapsed);
        if (QTest::currentTestFailed())
            return;
        // The running lookup is cut off rather than waited for.
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
        QVERIFY(songs_requested() < 25);
    }

    void closing_while_a_playlist_page_is_read_stops_the_import()
    {
        qint64 elapsed = -1;
        close_during_import(QStringLiteral("trickle"), [this] { return !server_->requests().isEmpty(); }, &elapsed);
        if (QTest::currentTestFailed())
            return;
        // The page would go on for 30 s; the read is cut off instead.
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(songs_requested(), 0);
    }
};

QTEST_MAIN(tst_playlistimport)
#include "tst_playlistimport.moc"
