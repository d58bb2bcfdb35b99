#include "window/mainwindow.h"

#include "appinfo.h"
#include "selfupdate/gui/message_box.h"
#include "window/song_lookup.h"

#include "platform/preferences.h"
#include "platform/text_cut.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidgetItem>
#include <QToolTip>

namespace {

// Mode texts with the input label each one shows, in selector order.
const QPair<QString, QString> kModes[] = {
    {QStringLiteral("音乐名称(单)"), QStringLiteral("歌曲名称:")},
    {QStringLiteral("音乐ID(单)"), QStringLiteral("歌曲ID:")},
    {QStringLiteral("音乐地址(单)"), QStringLiteral("歌曲地址:")},
    {QStringLiteral("歌单(多)"), QStringLiteral("歌单ID:")},
};

// Platform texts with the type code the parse service expects, in selector order.
const QPair<QString, QString> kPlatforms[] = {
    {QStringLiteral("QQ"), QStringLiteral("qq")},      {QStringLiteral("网易云"), QStringLiteral("netease")},
    {QStringLiteral("酷狗"), QStringLiteral("kugou")}, {QStringLiteral("酷我"), QStringLiteral("kuwo")},
    {QStringLiteral("咪咕"), QStringLiteral("migu")},
};

const char kAboutText[] =
    "你好，欢迎使用Tonquill小工具o(^▽^)o\n"
    "本工具目前支持以下几项功能：\n"
    "1.支持软件在线更新\n"
    "2.通过歌曲名称、ID或者链接下载歌曲\n"
    "3.通过歌单批量下载歌曲\n"
    "4.目前支持网易云、酷我、酷狗和咪咕\n"
    "本工具在音羽工坊论坛(YYGF)免费公开发布，凡是向你收费的都是骗子！(๑•̀ㅂ•́)و✧(≧▽≦)ﾉ(｡･ω･｡)\n"
    "使用中有任何问题，欢迎到论坛原帖回复提问(https://bbs.yinyu-gongfang.invalid/thread-1012-1-1.html)，我会及时更新~";

const char kTagSongsNotRemembered[] =
    QT_TRANSLATE_NOOP("MainWinodw", "无法保存“写入歌曲信息”的选择，它只在本次运行中有效。");

const char kNoSongsFound[] = QT_TRANSLATE_NOOP("MainWinodw", "没有找到歌曲，请检查输入后重试！");

// A table of ten rows even for fewer songs, so the form looks the same after every lookup.
const int kMinimumRows = 10;
const int kCheckColumnWidth = 30;

QStringList header_labels()
{
    return {QString(), QStringLiteral("歌曲名称"), QStringLiteral("歌手"), QStringLiteral("下载地址"),
            QStringLiteral("歌词")};
}

// A value the service left out (null, or false for lyrics) shows as an empty cell.
QString cell_text(const QVariant &value)
{
    if (!value.isValid() || value.isNull() || value.type() == QVariant::Bool)
        return QString();
    return cut_text(value.toString(), kCellTextLength);
}

// Only the check boxes decide what a batch takes, and the song list what it saves: no cell is
// editable.
const Qt::ItemFlags kTextFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
const Qt::ItemFlags kBoxFlags = kTextFlags | Qt::ItemIsUserCheckable;

// Widens a control of the fixed form to what its text needs, keeping the edge that lines it
// up with its neighbours; fonts differ between systems.
void fit_width(QWidget *widget, Qt::Edge kept)
{
    const int needed = qMin(widget->sizeHint().width(), widget->maximumWidth());
    if (needed <= widget->width())
        return;
    QRect r = widget->geometry();
    if (kept == Qt::RightEdge)
        r.setLeft(r.right() + 1 - needed);
    else
        r.setWidth(needed);
    widget->setGeometry(r);
}

QTableWidgetItem *text_item(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(kTextFlags);
    return item;
}

// Shows a title or singer that does not fit its column whole, as a tool tip. A row's own tool
// tip (the cause of a failed download) comes first.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || (index.column() != 1 && index.column() != 2) ||
            !index.data(Qt::ToolTipRole).toString().isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QStyle *style = view->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        if (opt.fontMetrics.horizontalAdvance(opt.text) > text_rect.width() - 2 * margin) {
            QToolTip::showText(event->globalPos(), opt.text, view->viewport(), opt.rect);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
};

// The menu bar answers Alt as on Windows, whatever the style.
class AltKeyMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

MainWinodw::MainWinodw(HttpLimits limits)
{
    variable_init(limits);
    setupUi(this);
    process_init();
}

MainWinodw::~MainWinodw()
{
    // Running batches and imports still use the song list object.
    stop_lookups();
    stop_playlist_import();
    stop_batches();
    delete music_download;
}

void MainWinodw::variable_init(const HttpLimits &limits)
{
    download_modes.clear();
    for (const auto &mode : kModes)
        download_modes << mode.first;
    download_platforms.clear();
    for (const auto &platform : kPlatforms)
        download_platforms << platform.first;
    music_download = new MusicDownLoad(limits);
}

void MainWinodw::process_init()
{
    setWindowTitle(QString::fromUtf8(_NAME) + QStringLiteral(" V") + QString::fromUtf8(_VERSION));
    setWindowIcon(QIcon(QStringLiteral("material/logo.ico")));
    cbox_download_mode->addItems(download_modes);
    select_mode = cbox_download_mode->currentText();
    cbox_platform->addItems(download_platforms);
    select_platform = cbox_platform->currentText();
    for (QWidget *left_aligned : {static_cast<QWidget *>(label_2), static_cast<QWidget *>(label_3),
                                  static_cast<QWidget *>(cbox_platform), static_cast<QWidget *>(cbox_download_mode)})
        fit_width(left_aligned, Qt::LeftEdge);
    for (QWidget *right_aligned : {static_cast<QWidget *>(pbtn_get_info), static_cast<QWidget *>(pbth_autocheck),
                                   static_cast<QWidget *>(pbtn_download)})
        fit_width(right_aligned, Qt::RightEdge);
    tableWidget->setColumnCount(5);
    tableWidget->setHorizontalHeaderLabels(header_labels());
    set_check_column_width();
    tableWidget->setItemDelegate(new RowDelegate(tableWidget));
    tableWidget->installEventFilter(this);
    all_header_checkbox = RowCheckBoxes(tableWidget);
    QCoreApplication::instance()->installNativeEventFilter(&close_request_filter_);
    connect(ledit_input, &QLineEdit::returnPressed, this, &MainWinodw::input_return_pressed);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &MainWinodw::escape_pressed);
    auto *menu_style = new AltKeyMenuStyle;
    menu_style->setParent(menubar);
    menubar->setStyle(menu_style);
    // F10 is Windows' other key for the menus; it opens the first one.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { menubar->setActiveAction(menu->menuAction()); });
    show_tag_songs_choice();
    menu->setToolTipsVisible(true);
    show_save_folder();
    download_init();
    qInfo().noquote() << "Process Init Done!";
}

// A choice fixed by the setting is shown, but cannot be changed here.
void MainWinodw::show_tag_songs_choice()
{
    const TagSongsChoice choice = tag_songs_choice();
    action_tag_songs->setChecked(choice.on);
    action_tag_songs->setEnabled(!choice.fixed);
    music_download->SetTagSongs(choice.on);
}

void MainWinodw::action_tag_songs_triggered(bool checked)
{
    qInfo().noquote() << (checked ? "Song tags on" : "Song tags off");
    if (remember_tag_songs(checked)) {
        show_tag_songs_choice();
        return;
    }
    // The entry keeps what the user chose, for this run.
    music_download->SetTagSongs(checked);
    qWarning().noquote() << "The song tags choice could not be stored";
    show_message(QStringLiteral("warning"), tr(kTagSongsNotRemembered));
}

void MainWinodw::cbox_download_mode_index_changed(const QString &text)
{
    select_mode = text;
    qInfo().noquote() << QStringLiteral("download mode change to ") + text;
    for (const auto &mode : kModes)
        if (mode.first == text)
            lbl_mode->setText(mode.second);
}

void MainWinodw::cbox_platform_index_changed(const QString &text)
{
    select_platform = text;
    qInfo().noquote() << QStringLiteral("Platform index changed to ") + text;
}

void MainWinodw::pbtn_get_info_clicked()
{
    QString code;
    for (const auto &platform : kPlatforms)
        if (platform.first == select_platform)
            code = platform.second;
    if (code.isEmpty())
        return;
    if (select_mode == kModes[0].first)
        single_music_by_name(code);
    else if (select_mode == kModes[1].first)
        single_music_by_id(code);
    else if (select_mode == kModes[2].first)
        single_music_by_url();
    else if (select_mode == kModes[3].first)
        playlist_import(code);
}

void MainWinodw::single_music_by_name(const QString &code)
{
    lookup(QStringLiteral("name"), code);
}

void MainWinodw::single_music_by_id(const QString &code)
{
    lookup(QStringLiteral("id"), code);
}

void MainWinodw::single_music_by_url()
{
    lookup(QStringLiteral("url"), QStringLiteral("_"));
}

void MainWinodw::lookup(const QString &filter, const QString &platform)
{
    if (lookup_thread) {
        cancel_lookup();
        return;
    }
    auto *worker = new Song_Lookup_Thread(music_download->pool(), filter, platform, ledit_input->text());
    worker->setParent(this);
    lookup_thread = worker;
    lookup_workers.append(worker);
    connect(worker, &QThread::finished, this, &MainWinodw::lookup_finished, Qt::QueuedConnection);
    show_lookup_busy(true);
    worker->start();
}

// The answer replaces the song list and the table in one step, in this thread; the answer of a
// cancelled lookup is dropped.
void MainWinodw::lookup_finished()
{
    Song_Lookup_Thread *answered = nullptr;
    for (int i = lookup_workers.size() - 1; i >= 0; --i) {
        Song_Lookup_Thread *worker = lookup_workers.at(i);
        if (!worker->isFinished())
            continue;
        lookup_workers.removeAt(i);
        if (worker == lookup_thread && !worker->cancelled())
            answered = worker;
        else
            worker->deleteLater();
    }
    if (!answered)
        return;
    lookup_thread = nullptr;
    show_lookup_busy(false);
    const QPair<int, QString> answer = answered->answer();
    const QList<Song> songs = answered->songs();
    music_download->SetMusicUrl(answered->filter(), answered->platform(), answered->query());
    answered->deleteLater();
    if (answer.first == 0) {
        // The table and the song list keep the songs of the last reply that arrived.
        show_warning(cut_text(answer.second, kBoxTextLength));
        return;
    }
    show_songs(songs);
    if (songs.isEmpty())
        show_warning(tr(kNoSongsFound));
}

void MainWinodw::show_songs(const QList<Song> &songs)
{
    music_download->replace_songs(songs);
    // The rows now hold other songs.
    failed_rows.clear();
    action_retry_failed->setEnabled(false);
    set_qtablewidget();
    add_qtablewidget();
}

void MainWinodw::cancel_lookup()
{
    if (!lookup_thread)
        return;
    lookup_thread->cancel();
    lookup_thread = nullptr;
    show_lookup_busy(false);
}

void MainWinodw::stop_lookups()
{
    cancel_lookup();
    // Each ends within moments once its transfer is cut off.
    for (Song_Lookup_Thread *worker : qAsConst(lookup_workers))
        delete worker;
    lookup_workers.clear();
}

// Enter in the input presses the info button; pressed again while the lookup runs, it cancels.
void MainWinodw::input_return_pressed()
{
    if (lookup_thread)
        cancel_lookup();
    else
        pbtn_get_info->click();
}

void MainWinodw::show_lookup_busy(bool busy)
{
    pbtn_get_info->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

bool MainWinodw::eventFilter(QObject *watched, QEvent *event)
{
    // Space checks or unchecks the current row's box, whichever cell of the row is current.
    if (watched == tableWidget && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const int row = tableWidget->currentRow();
            if (row >= 0 && row < all_header_checkbox.size())
                all_header_checkbox.setChecked(row, !all_header_checkbox.isChecked(row));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWinodw::set_qtablewidget()
{
    tableWidget->setUpdatesEnabled(false);
    tableWidget->setRowCount(kMinimumRows);
    tableWidget->clear();
    tableWidget->setHorizontalHeaderLabels(header_labels());
    set_check_column_width();
    tableWidget->setUpdatesEnabled(true);
}

void MainWinodw::set_check_column_width()
{
    // Some styles and fonts put the header's minimum above the check box column's width.
    QHeaderView *header = tableWidget->horizontalHeader();
    if (header->minimumSectionSize() > kCheckColumnWidth)
        header->setMinimumSectionSize(kCheckColumnWidth);
    tableWidget->setColumnWidth(0, kCheckColumnWidth);
}

void MainWinodw::add_qtablewidget()
{
    // One consistent copy: a position is only read when all five lists hold it.
    const QList<Song> songs = music_download->songs();
    tableWidget->setUpdatesEnabled(false);
    // Every song gets a row, so no checked song is ever hidden from the user.
    if (songs.size() > tableWidget->rowCount())
        tableWidget->setRowCount(songs.size());
    for (int i = 0; i < songs.size(); ++i) {
        const Song &song = songs.at(i);
        auto *box = new QTableWidgetItem;
        box->setFlags(kBoxFlags);
        box->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
        tableWidget->setItem(i, 0, box);
        tableWidget->setItem(i, 1, text_item(cut_text(song.title, kCellTextLength)));
        tableWidget->setItem(i, 2, text_item(cut_text(song.author, kCellTextLength)));
        tableWidget->setItem(i, 3, text_item(cell_text(song.download_url)));
        tableWidget->setItem(i, 4, text_item(cell_text(song.lrc)));
    }
    all_header_checkbox.reset(songs.size());
    tableWidget->setUpdatesEnabled(true);
}

void MainWinodw::pbtn_autocheck_clicked()
{
    const QString text = pbth_autocheck->text();
    if (text == kSelectAll) {
        all_header_checkbox.setAllChecked(true);
        pbth_autocheck->setText(kUnselectAll);
    } else if (text == kUnselectAll) {
        all_header_checkbox.setAllChecked(false);
        pbth_autocheck->setText(kSelectAll);
    }
}

void MainWinodw::action_about_triggered()
{
    qInfo().noquote() << "About Triggered";
    show_message(QStringLiteral("About"), QString::fromUtf8(kAboutText));
}
