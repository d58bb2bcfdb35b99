#include "window/mainwindow.h"
#include "platform/settings.h"
#include "support/check_boxes.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/message_boxes.h"
#include "support/scripted_server.h"
#include "support/test_main.h"
#include "support/window_lookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <functional>
#include <memory>
#include <mutex>

namespace {

const char kHugeTableChild[] = "TONQUILL_TEST_HUGE_TABLE_CHILD";
const int kHugeTableSongs = 100000;

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    std::atomic<int> paints{0};

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A reply of n songs; every third song has neither link nor lyrics.
QByteArray songs_reply(int n)
{
    QByteArray data;
    for (int i = 0; i < n; ++i) {
        const QByteArray k = QByteArray::number(i + 1);
        const bool bare = i % 3 == 2;
        if (i)
            data += ',';
        data += "{\"title\":\"歌曲" + k + "\",\"author\":\"歌手" + k +
                "\",\"lrc\":" + (bare ? QByteArray("false") : "\"词" + k + "\"") +
                ",\"url\":" + (bare ? QByteArray("null") : "\"https://a.example/" + k + ".m4a\"") +
                ",\"pic\":\"https://a.example/" + k + ".jpg\"}";
    }
    return "{\"code\":200,\"data\":[" + data + "]}";
}

QString cell(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Rows from `first` on hold neither an item nor a check box.
bool rows_empty_from(const QTableWidget *table, int first)
{
    for (int r = first; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (table->item(r, c) || table->cellWidget(r, c))
                return false;
    return true;
}

}  // namespace

class tst_mainwindow : public QObject {
    Q_OBJECT

public:
    // The child mode: a table of 100,000 songs, run on a small stack.
    static int huge_table_child(int argc, char **argv);

private:
    std::unique_ptr<TestHttpsServer> server_;
    std::mutex reply_mutex_;
    std::string reply_;
    // While hold_ is set the service answers only once release_ is set.
    std::atomic<bool> hold_{false};
    std::atomic<bool> release_{false};
    std::atomic<int> held_{0};      // requests being held
    std::atomic<int> answered_{0};  // held requests answered

    static bool show_active(MainWinodw &w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        return QTest::qWaitForWindowActive(&w);
    }

    void reply_with(const QByteArray &body)
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        reply_ = body.toStdString();
    }

    // Sets a selector's entry through its index, as the user does.
    static void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
    }

    // A lookup of `reply` through the info button; answers the boxes it showed.
    QList<SeenBox> look_up(MainWinodw &w, const QByteArray &reply)
    {
        reply_with(reply);
        return closing_boxes([&w] { QVERIFY(finish_lookup(w)); });
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<TestHttpsServer>();
        server_->post("/", [this](const httplib::Request &, httplib::Response &res) {
            if (hold_.load()) {
                ++held_;
                for (int i = 0; i < 6000 && !release_.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ++answered_;
            }
            std::lock_guard<std::mutex> lock(reply_mutex_);
            res.set_content(reply_, "application/json; charset=utf-8");
        });
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
        // The icon is read relative to the working directory, as beside the installed program.
        QDir().mkpath(QStringLiteral("material"));
        QFile::remove(QStringLiteral("material/logo.ico"));
        QVERIFY(QFile::copy(QStringLiteral(TONQUILL_TEST_SOURCE_DIR "/material/logo.ico"),
                            QStringLiteral("material/logo.ico")));
    }

    void init()
    {
        server_->clear_requests();
        hold_.store(false);
        release_.store(false);
        held_.store(0);
        answered_.store(0);
    }
    // A held request still open ends now.
    void cleanup() { release_.store(true); }

    void form_widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        const QRect any;  // the controls with texts are checked by form_texts_fit
        QTest::newRow("centralwidget") << "centralwidget" << "QWidget" << "MainWindow" << any;
        QTest::newRow("pbar_download") << "pbar_download" << "QProgressBar" << "centralwidget"
                                       << QRect(10, 380, 381, 23);
        QTest::newRow("label_2") << "label_2" << "QLabel" << "centralwidget" << any;
        QTest::newRow("groupBox") << "groupBox" << "QGroupBox" << "centralwidget" << QRect(10, 9, 471, 81);
        QTest::newRow("cbox_download_mode") << "cbox_download_mode" << "QComboBox" << "groupBox" << any;
        QTest::newRow("cbox_platform") << "cbox_platform" << "QComboBox" << "groupBox" << any;
        QTest::newRow("layoutWidget") << "layoutWidget" << "QWidget" << "groupBox" << QRect(151, 11, 311, 31);
        QTest::newRow("lbl_mode") << "lbl_mode" << "QLabel" << "layoutWidget" << any;
        QTest::newRow("ledit_input") << "ledit_input" << "QLineEdit" << "layoutWidget" << any;
        QTest::newRow("pbtn_get_info") << "pbtn_get_info" << "QPushButton" << "groupBox" << any;
        QTest::newRow("label_3") << "label_3" << "QLabel" << "centralwidget" << any;
        QTest::newRow("pbtn_download") << "pbtn_download" << "QPushButton" << "centralwidget" << any;
        QTest::newRow("tableWidget") << "tableWidget" << "QTableWidget" << "centralwidget" << QRect(5, 91, 481, 251);
        QTest::newRow("pbth_autocheck") << "pbth_autocheck" << "QPushButton" << "centralwidget" << any;
        // Its height is the style's.
        QTest::newRow("menubar") << "menubar" << "QMenuBar" << "MainWindow" << any;
        QTest::newRow("menu") << "menu" << "QMenu" << "menubar" << any;
        QTest::newRow("menu_2") << "menu_2" << "QMenu" << "menubar" << any;
        QTest::newRow("action_update") << "action_update" << "QAction" << "MainWindow" << any;
        QTest::newRow("action_about") << "action_about" << "QAction" << "MainWindow" << any;
    }
    void form_widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        MainWinodw w;
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        QObject *o = w.findChild<QObject *>(name);
        QVERIFY(o);
        QCOMPARE(QString::fromLatin1(o->metaObject()->className()), cls);
        QVERIFY(o->parent());
        QCOMPARE(o->parent()->objectName(), parent);
        if (geometry.isValid())
            QCOMPARE(qobject_cast<QWidget *>(o)->geometry(), geometry);
    }

    // A control whose text needs more than the form's width for it grows; none shrinks.
    void form_texts_fit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("platform label") << "label_2" << QRect(20, 27, 30, 16);
        QTest::newRow("mode label") << "label_3" << QRect(20, 60, 54, 16);
        QTest::newRow("platform selector") << "cbox_platform" << QRect(48, 17, 91, 21);
        QTest::newRow("mode selector") << "cbox_download_mode" << QRect(48, 50, 91, 21);
        QTest::newRow("info button") << "pbtn_get_info" << QRect(360, 50, 101, 23);
        QTest::newRow("select toggle") << "pbth_autocheck" << QRect(400, 350, 81, 23);
        QTest::newRow("Download") << "pbtn_download" << QRect(400, 380, 81, 23);
    }
    void form_texts_fit()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        MainWinodw w;
        auto *widget = w.findChild<QWidget *>(name);
        QVERIFY(widget);
        const QRect r = widget->geometry();
        QVERIFY2(r.width() >= qMin(widget->sizeHint().width(), widget->maximumWidth()),
                 qPrintable(QStringLiteral("%1 < %2").arg(r.width()).arg(widget->sizeHint().width())));
        QVERIFY(r.width() >= geometry.width());
        QCOMPARE(r.top(), geometry.top());
        QCOMPARE(r.height(), geometry.height());
        // Those at the right keep their right edge, the others their left one.
        if (geometry.left() >= 360)
            QCOMPARE(r.right(), geometry.right());
        else
            QCOMPARE(r.left(), geometry.left());
    }

    void form_settings()
    {
        MainWinodw w;
        QCOMPARE(w.size(), QSize(490, 430));
        QCOMPARE(w.minimumSize(), QSize(490, 430));
        QCOMPARE(w.maximumSize(), QSize(490, 430));
        QCOMPARE(w.label_2->maximumSize(), QSize(54, 20));
        QCOMPARE(w.label_2->text(), QStringLiteral("平台:"));
        QCOMPARE(w.label_3->text(), QStringLiteral("模式:"));
        QCOMPARE(w.groupBox->title(), QString());
        QCOMPARE(w.pbtn_get_info->text(), QStringLiteral("获取歌曲信息"));
        QCOMPARE(w.pbtn_download->text(), QStringLiteral("下载"));
        QCOMPARE(w.pbar_download->value(), 0);
        QCOMPARE(w.horizontalLayout_2->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(w.horizontalLayout_2->itemAt(0)->widget(), static_cast<QWidget *>(w.lbl_mode));
        QCOMPARE(w.horizontalLayout_2->itemAt(1)->widget(), static_cast<QWidget *>(w.ledit_input));
        QCOMPARE(w.menubar->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(w.menubar->width(), 490);
        QCOMPARE(w.tableWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Tab leaves the table for the next control; the arrow keys move within it.
        QVERIFY(!w.tableWidget->tabKeyNavigation());
        QCOMPARE(w.tableWidget->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(w.tableWidget->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(w.tableWidget->showGrid());
        QCOMPARE(w.tableWidget->gridStyle(), Qt::SolidLine);
        QVERIFY(w.tableWidget->isCornerButtonEnabled());
        QVERIFY(!w.tableWidget->isSortingEnabled());
        QCOMPARE(w.menubar->actions(), (QList<QAction *>{w.menu->menuAction(), w.menu_2->menuAction()}));
        QCOMPARE(w.menu->title(), QStringLiteral("选项"));
        QCOMPARE(w.menu_2->title(), QStringLiteral("Help"));
        QCOMPARE(w.menu->actions(),
                 (QList<QAction *>{w.action_update, w.action_tag_songs, w.action_skip_downloaded, w.action_save_folder,
                                   w.action_open_save_folder, w.action_retry_failed}));
        QCOMPARE(w.menu_2->actions(), QList<QAction *>{w.action_about});
        QCOMPARE(w.action_update->text(), QStringLiteral("检查更新"));
        QCOMPARE(w.action_update->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
        QCOMPARE(w.action_about->text(), QStringLiteral("About"));
        QCOMPARE(w.action_about->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));

        // The raise order puts these last among the central widget's children, in this order.
        QStringList order;
        for (QObject *child : w.centralwidget->children())
            if (child->isWidgetType())
                order << child->objectName();
        QCOMPARE(order.mid(order.size() - 7), (QStringList{"groupBox", "label_3", "pbar_download", "label_2",
                                                           "pbtn_download", "tableWidget", "pbth_autocheck"}));
    }

    void start_state_and_log_order()
    {
        LogCapture log;
        MainWinodw w;
        QCOMPARE(log.lines(), (QStringList{"INFO: download mode change to 音乐名称(单)",
                                           "INFO: Platform index changed to QQ", "INFO: Process Init Done!"}));
        for (const auto &e : log.entries())
            QCOMPARE(e.file, QStringLiteral("mainwindow.cpp"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Tonquill V1.0.1.2"));
        QCOMPARE(w.size(), QSize(490, 430));
        const QList<QSize> icon_sizes = w.windowIcon().availableSizes();
        for (const QSize s : {QSize(16, 16), QSize(32, 32), QSize(48, 48)})
            QVERIFY2(icon_sizes.contains(s), "material/logo.ico lacks a size");

        QStringList modes, platforms;
        for (int i = 0; i < w.cbox_download_mode->count(); ++i)
            modes << w.cbox_download_mode->itemText(i);
        for (int i = 0; i < w.cbox_platform->count(); ++i)
            platforms << w.cbox_platform->itemText(i);
        QCOMPARE(modes, (QStringList{"音乐名称(单)", "音乐ID(单)", "音乐地址(单)", "歌单(多)"}));
        QCOMPARE(platforms, (QStringList{"QQ", "网易云", "酷狗", "酷我", "咪咕"}));
        QCOMPARE(w.download_modes, modes);
        QCOMPARE(w.download_platforms, platforms);
        QCOMPARE(w.cbox_download_mode->currentText(), QStringLiteral("音乐名称(单)"));
        QCOMPARE(w.cbox_platform->currentText(), QStringLiteral("QQ"));
        QCOMPARE(w.select_mode, QStringLiteral("音乐名称(单)"));
        QCOMPARE(w.select_platform, QStringLiteral("QQ"));
        QCOMPARE(w.lbl_mode->text(), QStringLiteral("歌曲名称:"));
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键全选"));
        QCOMPARE(w.ledit_input->text(), QString());
        QVERIFY(w.music_download);

        QCOMPARE(w.tableWidget->columnCount(), 5);
        QCOMPARE(w.tableWidget->rowCount(), 0);
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << w.tableWidget->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"", "歌曲名称", "歌手", "下载地址", "歌词"}));
        QCOMPARE(w.tableWidget->columnWidth(0), 30);
        QVERIFY(w.all_header_checkbox.isEmpty());
    }

    void mode_changes_label_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("id mode") << "音乐ID(单)"
                                 << "歌曲ID:" << QStringList{"INFO: download mode change to 音乐ID(单)"};
        QTest::newRow("link mode") << "音乐地址(单)"
                                   << "歌曲地址:" << QStringList{"INFO: download mode change to 音乐地址(单)"};
        QTest::newRow("playlist mode") << "歌单(多)"
                                       << "歌单ID:" << QStringList{"INFO: download mode change to 歌单(多)"};
        QTest::newRow("current entry again logs nothing") << "音乐名称(单)" << "歌曲名称:" << QStringList{};
    }
    void mode_changes_label()
    {
        QFETCH(QString, mode);
        QFETCH(QString, label);
        QFETCH(QStringList, log);
        MainWinodw w;
        LogCapture capture;
        choose(w.cbox_download_mode, mode);
        QCOMPARE(capture.lines(), log);
        QCOMPARE(w.lbl_mode->text(), label);
        QCOMPARE(w.select_mode, mode);
    }

    void platform_change_is_logged()
    {
        MainWinodw w;
        LogCapture capture;
        choose(w.cbox_platform, QStringLiteral("酷狗"));
        QCOMPARE(capture.lines(), QStringList{"INFO: Platform index changed to 酷狗"});
        QCOMPARE(w.select_platform, QStringLiteral("酷狗"));
        QCOMPARE(w.lbl_mode->text(), QStringLiteral("歌曲名称:"));
    }

    void lookup_sends_mode_and_platform_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("name on NetEase") << "音乐名称(单)" << "网易云" << "晴天"
                                         << QByteArray("input=%E6%99%B4%E5%A4%A9&filter=name&type=netease&page=1");
        QTest::newRow("name is sent untrimmed")
            << "音乐名称(单)" << "QQ" << " a b " << QByteArray("input=+a+b+&filter=name&type=qq&page=1");
        QTest::newRow("empty name is sent")
            << "音乐名称(单)" << "酷我" << "" << QByteArray("input=&filter=name&type=kuwo&page=1");
        QTest::newRow("id on KuGou") << "音乐ID(单)" << "酷狗" << "AB12"
                                     << QByteArray("input=AB12&filter=id&type=kugou&page=1");
        QTest::newRow("link on MiGu ignores the platform")
            << "音乐地址(单)" << "咪咕" << "https://m.example/s/1"
            << QByteArray("input=https%3A%2F%2Fm.example%2Fs%2F1&filter=url&type=_&page=1");
        QTest::newRow("link on QQ ignores the platform")
            << "音乐地址(单)" << "QQ" << "https://m.example/s/1"
            << QByteArray("input=https%3A%2F%2Fm.example%2Fs%2F1&filter=url&type=_&page=1");
    }
    void lookup_sends_mode_and_platform()
    {
        QFETCH(QString, mode);
        QFETCH(QString, platform);
        QFETCH(QString, input);
        QFETCH(QByteArray, body);
        MainWinodw w;
        choose(w.cbox_download_mode, mode);
        choose(w.cbox_platform, platform);
        w.ledit_input->setText(input);
        QVERIFY(look_up(w, songs_reply(1)).isEmpty());
        const QList<RecordedRequest> requests = server_->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().body, body);
        QCOMPARE(w.ledit_input->text(), input);
    }

    void three_songs_fill_the_first_rows()
    {
        MainWinodw w;
        QVERIFY(look_up(w, songs_reply(3)).isEmpty());
        QTableWidget *t = w.tableWidget;
        QCOMPARE(t->rowCount(), 10);
        QCOMPARE(w.all_header_checkbox.size(), 3);
        // Each song's box is its row's first cell, which only a click or Space changes.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(t->item(i, 0));
            QCOMPARE(t->item(i, 0)->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            QCOMPARE(t->item(i, 0)->checkState() == Qt::Checked, w.all_header_checkbox.isChecked(i));
            for (int c = 1; c < 5; ++c)
                QCOMPARE(t->item(i, c)->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        QCOMPARE(checked_count(w.all_header_checkbox), 1);
        QVERIFY(w.all_header_checkbox.isChecked(0));
        QCOMPARE((QStringList{cell(t, 0, 1), cell(t, 0, 2), cell(t, 0, 3), cell(t, 0, 4)}),
                 (QStringList{"歌曲1", "歌手1", "https://a.example/1.m4a", "词1"}));
        // A link or lyrics the service left out shows as an empty cell.
        QCOMPARE((QStringList{cell(t, 2, 1), cell(t, 2, 2), cell(t, 2, 3), cell(t, 2, 4)}),
                 (QStringList{"歌曲3", "歌手3", "", ""}));
        QVERIFY(rows_empty_from(t, 3));
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << t->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"", "歌曲名称", "歌手", "下载地址", "歌词"}));
        QCOMPARE(t->columnWidth(0), 30);

        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(checked_count(w.all_header_checkbox), 3);
    }

    void empty_reply_says_so_and_leaves_ten_empty_rows()
    {
        MainWinodw w;
        QVERIFY(look_up(w, songs_reply(3)).isEmpty());
        const QList<SeenBox> boxes = look_up(w, songs_reply(0));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, QStringLiteral("没有找到歌曲，请检查输入后重试！"));
        QCOMPARE(w.tableWidget->rowCount(), 10);
        QVERIFY(rows_empty_from(w.tableWidget, 0));
        QVERIFY(w.all_header_checkbox.isEmpty());
    }

    void select_toggle()
    {
        MainWinodw w;
        // Before any lookup only the text swaps.
        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键反选"));
        QCOMPARE(w.tableWidget->rowCount(), 0);
        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键全选"));

        QVERIFY(look_up(w, songs_reply(4)).isEmpty());
        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(checked_count(w.all_header_checkbox), 4);
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键反选"));

        // A new lookup checks the first song and leaves the toggle's state alone.
        QVERIFY(look_up(w, songs_reply(4)).isEmpty());
        QCOMPARE(checked_count(w.all_header_checkbox), 1);
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键反选"));
        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(checked_count(w.all_header_checkbox), 0);
        QCOMPARE(w.pbth_autocheck->text(), QStringLiteral("歌曲一键全选"));
    }

    void more_than_ten_songs_each_get_a_row()
    {
        MainWinodw w;
        QVERIFY(look_up(w, songs_reply(12)).isEmpty());
        QTableWidget *t = w.tableWidget;
        QCOMPARE(t->rowCount(), 12);
        QCOMPARE(w.all_header_checkbox.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(t->item(i, 0)->checkState(), i == 0 ? Qt::Checked : Qt::Unchecked);
            QCOMPARE(cell(t, i, 1), QStringLiteral("歌曲%1").arg(i + 1));
        }
        QTest::mouseClick(w.pbth_autocheck, Qt::LeftButton);
        QCOMPARE(checked_count(w.all_header_checkbox), 12);

        // Back to the ten-row floor, and no box of the old reply survives.
        QVERIFY(look_up(w, songs_reply(2)).isEmpty());
        QCOMPARE(t->rowCount(), 10);
        QCOMPARE(w.all_header_checkbox.size(), 2);
        QVERIFY(rows_empty_from(t, 2));
    }

    void failed_lookup_after_success_keeps_the_songs_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refusal") << QByteArray("{\"code\":404,\"error\":\"歌曲不存在\"}") << "歌曲不存在";
        // The failed reply's two songs and the third one's first fields never reach the window.
        QTest::newRow("unreadable third song")
            << QByteArray("{\"code\":200,\"data\":[{\"title\":\"a\",\"author\":\"b\",\"lrc\":false,\"url\":null,"
                          "\"pic\":\"\"},{\"title\":\"c\",\"author\":\"d\",\"lrc\":false,\"url\":null,\"pic\":\"\"},"
                          "{\"title\":\"e\",\"author\":\"f\"}]}")
            << "anything wrong";
    }
    // The rows on screen, the boxes and the song list stay those of the last reply that
    // arrived, so a download still saves what the rows show.
    void failed_lookup_after_success_keeps_the_songs()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        MainWinodw w;
        QVERIFY(look_up(w, songs_reply(5)).isEmpty());
        w.all_header_checkbox.setChecked(3, true);

        const QList<SeenBox> boxes = look_up(w, reply);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, reason);
        QCOMPARE(w.tableWidget->rowCount(), 10);
        QCOMPARE(w.all_header_checkbox.size(), 5);
        QCOMPARE(w.all_header_checkbox.checked_positions(), (QList<int>{0, 3}));
        QCOMPARE(cell(w.tableWidget, 4, 1), QStringLiteral("歌曲5"));
        QVERIFY(rows_empty_from(w.tableWidget, 5));
        QCOMPARE(w.music_download->song_count(), 5);
        QCOMPARE(w.music_download->song_at(4)->title, QStringLiteral("歌曲5"));
    }

    void failed_first_lookup_leaves_the_table_as_it_was()
    {
        MainWinodw w;
        QCOMPARE(look_up(w, "{\"code\":404,\"error\":\"x\"}").size(), 1);
        QCOMPARE(w.tableWidget->rowCount(), 0);
        QCOMPARE(w.tableWidget->columnCount(), 5);
        QVERIFY(w.all_header_checkbox.isEmpty());
    }

    void warning_box_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<QString>("text");
        QTest::newRow("service refusal") << QByteArray("{\"code\":400,\"error\":\"请输入歌曲名称\"}") << false
                                         << "请输入歌曲名称";
        QTest::newRow("markup in a reason shows as written")
            << QByteArray("{\"code\":400,\"error\":\"<b>bad</b> input\"}") << false << "<b>bad</b> input";
        QTest::newRow("dead service") << QByteArray() << true << "The parse service could not be reached: ";
        QByteArray huge = "{\"code\":400,\"error\":\"";
        huge += QByteArray(16 * 1024 * 1024 - huge.size() - 2, 'e') + "\"}";
        QTest::newRow("a 15 MiB reason is cut") << huge << false << QString(499, 'e') + QStringLiteral("…");
    }
    void warning_box()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, dead);
        QFETCH(QString, text);
        std::unique_ptr<TestHttpsServer> gone;
        if (dead) {
            gone = std::make_unique<TestHttpsServer>();
            const QByteArray host = gone->host().toUtf8();
            gone.reset();
            qputenv("TONQUILL_PARSE_SERVICE_HOST", host);
            reload_settings();
        }
        MainWinodw w;
        const QList<SeenBox> boxes = look_up(w, reply);
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
        QCOMPARE(boxes.size(), 1);
        const SeenBox &b = boxes.first();
        QCOMPARE(b.title, QStringLiteral("warning"));
        if (dead)
            QVERIFY2(b.text.startsWith(text) && b.text.size() > text.size(), qPrintable(b.text));
        else
            QCOMPARE(b.text, text);
        QCOMPARE(b.icon, QMessageBox::NoIcon);
        QCOMPARE(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!b.has_parent);
        QCOMPARE(b.modality, Qt::ApplicationModal);
    }

    // A 15 MiB title and singer would take seconds to lay out; the cells show their start.
    void long_texts_are_cut_in_their_cells()
    {
        const int limit = 16 * 1024 * 1024;
        QByteArray reply = "{\"code\":200,\"data\":[{\"title\":\"";
        const QByteArray tail = "\",\"author\":\"" + QByteArray(1001, 'a') + "\",\"lrc\":\"" + QByteArray(1000, 'l') +
                                "\",\"url\":\"https://x/" + QByteArray(2000, 'u') + "\",\"pic\":\"\"}]}";
        reply += QByteArray(limit - reply.size() - tail.size(), 't') + tail;
        MainWinodw w;
        QCOMPARE(look_up(w, reply).size(), 0);
        QCOMPARE(w.tableWidget->item(0, 1)->text(), QString(999, 't') + QStringLiteral("…"));
        QCOMPARE(w.tableWidget->item(0, 2)->text(), QString(999, 'a') + QStringLiteral("…"));
        QCOMPARE(w.tableWidget->item(0, 3)->text(),
                 QStringLiteral("https://x/") + QString(989, 'u') + QStringLiteral("…"));
        QCOMPARE(w.tableWidget->item(0, 4)->text(), QString(1000, 'l'));
        // The song keeps its whole title for its file name rule.
        QVERIFY(w.music_download->song_at(0)->title.size() > 15 * 1024 * 1024);
    }

    void endless_lookup_reply_ends_in_the_warning_box()
    {
        ScriptedServer endless;
        endless.answer("/", [](const RecordedRequest &, ScriptedConnection &c) {
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"code\":200,\"data\":["))
                return false;
            while (c.send(QByteArray(65536, ' '))) {
            }
            return false;
        });
        qputenv("TONQUILL_PARSE_SERVICE_HOST", endless.host().toUtf8());
        reload_settings();
        MainWinodw w;
        const QList<SeenBox> boxes = look_up(w, QByteArray());
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text,
                 QStringLiteral("The parse service could not be reached: the reply is larger than 16 MiB"));
        // The window lives on and looks up again.
        QVERIFY(look_up(w, songs_reply(2)).isEmpty());
        QCOMPARE(w.all_header_checkbox.size(), 2);
    }

    void playlist_mode_on_qq_sends_nothing()
    {
        MainWinodw w;
        choose(w.cbox_download_mode, QStringLiteral("歌单(多)"));
        LogCapture log;
        const QList<SeenBox> boxes = look_up(w, songs_reply(2));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("歌单导入目前只支持酷狗和咪咕，请切换平台后重试！"));
        QVERIFY(server_->requests().isEmpty());
        // Only Qt's own platform notes, which name no source file, may appear.
        for (const LogCapture::Entry &e : log.entries())
            QVERIFY2(e.file.isEmpty(), qPrintable(e.file + QStringLiteral(": ") + e.message));
        QCOMPARE(w.tableWidget->rowCount(), 0);
    }

    void keyboard_data()
    {
        QTest::addColumn<QString>("start");    // the widget that has the focus at first
        QTest::addColumn<int>("column");       // the table's current cell is row 0 of this column
        QTest::addColumn<QList<int>>("keys");  // pressed one by one on the focused widget
        QTest::addColumn<int>("lookups");
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("focused");  // the open menu, or the widget with the focus
        using K = QList<int>;
        const K first{0};
        QTest::newRow("Enter in the input looks up")
            << "ledit_input" << 0 << K{Qt::Key_Return} << 1 << first << "ledit_input";
        QTest::newRow("Space unchecks the first row")
            << "tableWidget" << 0 << K{Qt::Key_Space} << 0 << K{} << "tableWidget";
        QTest::newRow("Down then Space checks the second row")
            << "tableWidget" << 0 << K{Qt::Key_Down, Qt::Key_Space} << 0 << K{0, 1} << "tableWidget";
        QTest::newRow("Down then Space on a title checks the row and opens no editor")
            << "tableWidget" << 1 << K{Qt::Key_Down, Qt::Key_Space} << 0 << K{0, 1} << "tableWidget";
        QTest::newRow("Space twice leaves the box as it was")
            << "tableWidget" << 2 << K{Qt::Key_Down, Qt::Key_Space, Qt::Key_Space} << 0 << first << "tableWidget";
        QTest::newRow("typing, F2 and Enter on a title edit nothing")
            << "tableWidget" << 1 << K{Qt::Key_A, Qt::Key_F2, Qt::Key_Return} << 0 << first << "tableWidget";
        QTest::newRow("Tab from the platform to the input")
            << "cbox_platform" << 0 << K{Qt::Key_Tab} << 0 << first << "ledit_input";
        QTest::newRow("Tab from the input to the mode")
            << "ledit_input" << 0 << K{Qt::Key_Tab} << 0 << first << "cbox_download_mode";
        QTest::newRow("Tab from the mode to the info button")
            << "cbox_download_mode" << 0 << K{Qt::Key_Tab} << 0 << first << "pbtn_get_info";
        QTest::newRow("Tab from the info button to the table")
            << "pbtn_get_info" << 0 << K{Qt::Key_Tab} << 0 << first << "tableWidget";
        QTest::newRow("Tab from the table to the toggle")
            << "tableWidget" << 0 << K{Qt::Key_Tab} << 0 << first << "pbth_autocheck";
        QTest::newRow("Tab from the toggle to Download")
            << "pbth_autocheck" << 0 << K{Qt::Key_Tab} << 0 << first << "pbtn_download";
        QTest::newRow("Tab from Download back to the platform")
            << "pbtn_download" << 0 << K{Qt::Key_Tab} << 0 << first << "cbox_platform";
        QTest::newRow("Shift+Tab from the input back to the platform")
            << "ledit_input" << 0 << K{Qt::Key_Backtab} << 0 << first << "cbox_platform";
        QTest::newRow("F10 opens the first menu") << "ledit_input" << 0 << K{Qt::Key_F10} << 0 << first << "menu";
        QTest::newRow("F10 then Right opens Help")
            << "tableWidget" << 0 << K{Qt::Key_F10, Qt::Key_Right} << 0 << first << "menu_2";
        QTest::newRow("Alt reaches the menu bar") << "ledit_input" << 0 << K{Qt::Key_Alt} << 0 << first << "menubar";
        QTest::newRow("Alt then Down opens the first menu")
            << "tableWidget" << 0 << K{Qt::Key_Alt, Qt::Key_Down} << 0 << first << "menu";
        QTest::newRow("Alt, Right, Down opens Help")
            << "ledit_input" << 0 << K{Qt::Key_Alt, Qt::Key_Right, Qt::Key_Down} << 0 << first << "menu_2";
    }
    void keyboard()
    {
        QFETCH(QString, start);
        QFETCH(int, column);
        QFETCH(QList<int>, keys);
        QFETCH(int, lookups);
        QFETCH(QList<int>, checked);
        QFETCH(QString, focused);
        MainWinodw w;
        QVERIFY(show_active(w));
        QVERIFY(look_up(w, songs_reply(3)).isEmpty());
        server_->clear_requests();
        w.tableWidget->setCurrentCell(0, column);
        auto *first = w.findChild<QWidget *>(start);
        QVERIFY(first);
        first->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);

        for (int key : keys) {
            QWidget *target =
                QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
            QVERIFY(target);
            // A tap of Alt as the keyboard sends it: the key itself carries the Alt modifier.
            const Qt::KeyboardModifiers modifiers = key == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier;
            QTest::keyClick(target, Qt::Key(key), modifiers);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.lookup_running(), 30000);
        QCOMPARE(server_->requests().size(), lookups);
        QCOMPARE(w.all_header_checkbox.checked_positions(), checked);
        QWidget *now =
            QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QVERIFY(now);
        QCOMPARE(now->objectName(), focused);
        QCOMPARE(cell(w.tableWidget, 0, 1), QStringLiteral("歌曲1"));
        QCOMPARE(cell(w.tableWidget, 1, 1), QStringLiteral("歌曲2"));
        QVERIFY(w.tableWidget->findChildren<QLineEdit *>().isEmpty());  // no cell editor
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
    }

    // A lookup runs off the GUI thread: an event sent while the service has not answered yet
    // is handled before the answer arrives.
    void lookup_leaves_the_window_answering()
    {
        MainWinodw w;
        QVERIFY(show_active(w));
        hold_.store(true);
        reply_with(songs_reply(2));
        w.ledit_input->setText(QStringLiteral("q"));
        QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton);
        QVERIFY(w.lookup_running());
        QVERIFY(!w.pbtn_get_info->isEnabled());
        QCOMPARE(w.cursor().shape(), Qt::BusyCursor);
        QTRY_COMPARE_WITH_TIMEOUT(held_.load(), 1, 30000);

        const PaintCounter painted(w.ledit_input);
        QCoreApplication::postEvent(w.ledit_input,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        QTRY_COMPARE_WITH_TIMEOUT(w.ledit_input->text(), QStringLiteral("qx"), 30000);
        // The changed input is painted too.
        QTRY_VERIFY_WITH_TIMEOUT(painted.paints.load() > 0, 30000);
        QCOMPARE(answered_.load(), 0);
        QVERIFY(w.lookup_running());
        QCOMPARE(w.tableWidget->rowCount(), 0);

        release_.store(true);
        QTRY_VERIFY_WITH_TIMEOUT(!w.lookup_running(), 30000);
        QCOMPARE(w.all_header_checkbox.size(), 2);
        QCOMPARE(cell(w.tableWidget, 1, 1), QStringLiteral("歌曲2"));
        QVERIFY(w.pbtn_get_info->isEnabled());
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        // The query sent is the one typed when the button was pressed.
        QCOMPARE(server_->requests().first().body, QByteArray("input=q&filter=name&type=qq&page=1"));
    }

    void cancelled_lookup_leaves_the_table_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter in the input again") << int(Qt::Key_Return);
    }
    void cancelled_lookup_leaves_the_table()
    {
        QFETCH(int, key);
        MainWinodw w;
        QVERIFY(show_active(w));
        QVERIFY(look_up(w, songs_reply(2)).isEmpty());
        w.all_header_checkbox.setChecked(1, true);
        hold_.store(true);
        reply_with(songs_reply(5));
        w.ledit_input->setFocus();
        LogCapture log;
        const QList<SeenBox> boxes = closing_boxes([&] {
            QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton);
            QVERIFY(w.lookup_running());
            QTRY_COMPARE_WITH_TIMEOUT(held_.load(), 1, 30000);
            QTest::keyClick(w.ledit_input, Qt::Key(key));
            QVERIFY(!w.lookup_running());
            QVERIFY(w.pbtn_get_info->isEnabled());
            QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
            // The lookup's thread ends once its transfer is cut off, long before the service answers.
            QTRY_VERIFY_WITH_TIMEOUT(w.findChildren<QThread *>().isEmpty(), 30000);
        });
        QCOMPARE(answered_.load(), 0);
        release_.store(true);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(w.all_header_checkbox.size(), 2);
        QCOMPARE(w.all_header_checkbox.checked_positions(), (QList<int>{0, 1}));
        QCOMPARE(cell(w.tableWidget, 1, 1), QStringLiteral("歌曲2"));
        QVERIFY(rows_empty_from(w.tableWidget, 2));
        QCOMPARE(w.music_download->song_count(), 2);
        QCOMPARE(log.messages(QtWarningMsg), QStringList{});
        QCOMPARE(log.messages(QtCriticalMsg), QStringList{});
        QCOMPARE(server_->requests().size(), 2);
    }

    void elided_text_shows_whole_as_tool_tip_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tip");
        const QString long_title = QStringLiteral("一首名字很长很长很长很长很长很长很长很长的歌");
        QTest::newRow("long title") << 1 << long_title << long_title;
        QTest::newRow("short title") << 1 << QStringLiteral("晴天") << QString();
        QTest::newRow("long singer") << 2 << long_title << long_title;
    }
    void elided_text_shows_whole_as_tool_tip()
    {
        QFETCH(int, column);
        QFETCH(QString, title);
        QFETCH(QString, tip);
        MainWinodw w;
        QVERIFY(show_active(w));
        w.show_songs({Song{title, title, false, QVariant(), QVariant()}});
        QToolTip::hideText();
        const QRect rect = w.tableWidget->visualRect(w.tableWidget->model()->index(0, column));
        QHelpEvent help(QEvent::ToolTip, rect.center(), w.tableWidget->viewport()->mapToGlobal(rect.center()));
        QCoreApplication::sendEvent(w.tableWidget->viewport(), &help);
        if (tip.isEmpty())
            QVERIFY(!QToolTip::isVisible());
        else
            QTRY_COMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    // Row check boxes are no widgets: a reply of 100,000 songs fills and paints the table on
    // a 1 MiB stack, the size of a Windows program's main thread.
    // A reply of 100,000 songs from the service, read, shown and checked on a 1 MiB stack.
    void huge_table_on_a_small_stack()
    {
        reply_with(songs_reply(kHugeTableSongs));
        QStringList env{QStringLiteral("%1=1").arg(kHugeTableChild)};
        // Under AddressSanitizer the suite walks the whole stack at every allocation, which
        // makes this child's lookup take 80 s instead of 5; the child is about its own stack,
        // so it takes the fast walk.
        const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        if (!sanitizer.isEmpty())
            env << QStringLiteral("ASAN_OPTIONS=%1:fast_unwind_on_malloc=1").arg(sanitizer);
        const ChildResult r = run_child(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("ulimit -s 1024 && exec \"$0\""),
                                         QCoreApplication::applicationFilePath()},
                                        env, QDir::currentPath(), 300000);
        QVERIFY2(r.ok(), r.output().constData());
        QVERIFY2(r.out.contains("rows 100000 boxes 100000 checked 100000 first 歌曲1 last 歌曲100000"),
                 r.output().constData());
        QCOMPARE(server_->requests().size(), 1);
        // The lookup's console line names the first 100 songs, then counts them all.
        QVERIFY2(r.out.contains("     ... 100000 songs in all"), r.output().constData());
        QVERIFY2(r.out.size() < 1024 * 1024, r.output().left(4096).constData());
    }

    void about_box()
    {
        MainWinodw w;
        LogCapture log;
        const QList<SeenBox> boxes = closing_boxes([&w] { w.action_about->trigger(); });
        QStringList window_lines;
        for (const auto &e : log.entries())
            if (e.file == QLatin1String("mainwindow.cpp"))
                window_lines << e.message;
        QCOMPARE(window_lines, QStringList{"About Triggered"});
        QCOMPARE(boxes.size(), 1);
        const SeenBox &b = boxes.first();
        QCOMPARE(b.title, QStringLiteral("About"));
        QCOMPARE(b.icon, QMessageBox::NoIcon);
        QCOMPARE(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!b.has_parent);
        QCOMPARE(b.text.split(QLatin1Char('\n')),
                 (QStringList{
                     "你好，欢迎使用Tonquill小工具o(^▽^)o",
                     "本工具目前支持以下几项功能：",
                     "1.支持软件在线更新",
                     "2.通过歌曲名称、ID或者链接下载歌曲",
                     "3.通过歌单批量下载歌曲",
                     "4.目前支持网易云、酷我、酷狗和咪咕",
                     "本工具在音羽工坊论坛(YYGF)免费公开发布，凡是向你收费的都是骗子！(๑•̀ㅂ•́)و✧(≧▽≦)ﾉ(｡･ω･｡)",
                     "使用中有任何问题，欢迎到论坛原帖回复提问(https://bbs.yinyu-gongfang.invalid/"
                     "thread-1012-1-1.html)，我会及时更新~",
                 }));
    }

    void program_start_logs_in_order()
    {
        // The program keeps its window open, so it is stopped once its start-up lines are out.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *key : {"TONQUILL_PARSE_SERVICE_HOST", "TONQUILL_CONFIG_API_HOST", "TONQUILL_SHARE_SITE_HOST",
                                "TONQUILL_KUGOU_HOST", "TONQUILL_MIGU_HOST", "TONQUILL_NETEASE_HOST"})
            env.insert(QString::fromLatin1(key), server_->host());
        p.setProcessEnvironment(env);
        p.start(built_program(QStringLiteral("tonquill")), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains("Process Init Done!") && clock.elapsed() < 30000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        p.kill();
        p.waitForFinished(5000);
        err += p.readAllStandardError();

        const QString stamp = QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3}");
        QStringList ours;
        for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("mainwindow.cpp")))
                ours << line;
        const QStringList messages = {"download mode change to 音乐名称\\(单\\)", "Platform index changed to QQ",
                                      "Process Init Done!"};
        QCOMPARE(ours.size(), messages.size());
        for (int i = 0; i < messages.size(); ++i) {
            const QRegularExpression form(QStringLiteral("^") + stamp +
                                          QStringLiteral("  mainwindow\\.cpp\\[line:[1-9]\\d*\\]  INFO: ") +
                                          messages.at(i) + QStringLiteral("$"));
            QVERIFY2(form.match(ours.at(i)).hasMatch(), qPrintable(ours.at(i)));
        }
    }
};

int tst_mainwindow::huge_table_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The parent's service answers; its host and CA come in the environment.
    MainWinodw w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 2;
    }
    w.ledit_input->setText(QStringLiteral("歌曲"));
    // A sanitizer build on a loaded machine reads and fills 100,000 rows slowly; the parent
    // waits 300 s for the whole child.
    if (!finish_lookup(w, 280000)) {
        std::fprintf(stderr, "the lookup did not end within 280 s\n");
        return 3;
    }
    w.grab();
    w.tableWidget->scrollToBottom();
    w.grab();
    w.pbtn_autocheck_clicked();
    w.grab();
    std::printf("rows %d boxes %d checked %d first %s last %s\n", w.tableWidget->rowCount(),
                w.all_header_checkbox.size(), checked_count(w.all_header_checkbox),
                cell(w.tableWidget, 0, 1).toUtf8().constData(),
                cell(w.tableWidget, kHugeTableSongs - 1, 1).toUtf8().constData());
    return 0;
}

int main(int argc, char **argv)
{
    return run_tests_or_child<tst_mainwindow>(argc, argv, kHugeTableChild, tst_mainwindow::huge_table_child);
}
#include "tst_mainwindow.moc"
