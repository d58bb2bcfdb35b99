#include "window/mainwindow.h"

#include "appinfo.h"
#include "selfupdate/message_box.h"

#include "platform/preferences.h"

#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QTableWidgetItem>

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

const QString kTagSongsNotRemembered = QStringLiteral("无法保存“写入歌曲信息”的选择，它只在本次运行中有效。");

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
    return value.toString();
}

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
    tableWidget->setColumnCount(5);
    tableWidget->setHorizontalHeaderLabels(header_labels());
    set_check_column_width();
    show_tag_songs_choice();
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
    show_message(QStringLiteral("warning"), kTagSongsNotRemembered);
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
    music_download->SetMusicUrl(filter, platform, ledit_input->text());
    const QPair<int, QString> answer = music_download->RequestMusicParse(filter, platform);
    if (answer.first != 0) {
        set_qtablewidget();
        add_qtablewidget();
        return;
    }
    // The request emptied the song list, so rows still on screen would name songs that a
    // download can no longer reach.
    if (tableWidget->rowCount() > 0 || !all_header_checkbox.isEmpty())
        clear_table();
    show_warning(answer.second);
}

void MainWinodw::set_qtablewidget()
{
    // Thousands of row widgets are deleted out of sight for the same reason they are added so.
    tableWidget->viewport()->hide();
    tableWidget->setRowCount(kMinimumRows);
    tableWidget->clear();
    tableWidget->viewport()->show();
    tableWidget->setHorizontalHeaderLabels(header_labels());
    set_check_column_width();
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
    all_header_checkbox.clear();
    // Row widgets shown one by one into a visible view each cost a clip against all their
    // siblings, which made thousands of rows take seconds: the view is filled out of sight.
    tableWidget->viewport()->hide();
    // Every song gets a row, so no checked song is ever hidden from the user.
    if (songs.size() > tableWidget->rowCount())
        tableWidget->setRowCount(songs.size());
    for (int i = 0; i < songs.size(); ++i) {
        const Song &song = songs.at(i);
        auto *box = new QCheckBox;
        all_header_checkbox.append(box);
        if (i == 0)
            box->setChecked(true);
        tableWidget->setCellWidget(i, 0, box);
        tableWidget->setItem(i, 1, new QTableWidgetItem(song.title));
        tableWidget->setItem(i, 2, new QTableWidgetItem(song.author));
        tableWidget->setItem(i, 3, new QTableWidgetItem(cell_text(song.download_url)));
        tableWidget->setItem(i, 4, new QTableWidgetItem(cell_text(song.lrc)));
    }
    tableWidget->viewport()->show();
}

void MainWinodw::clear_table()
{
    all_header_checkbox.clear();
    set_qtablewidget();
}

void MainWinodw::pbtn_autocheck_clicked()
{
    const QString text = pbth_autocheck->text();
    if (text == kSelectAll) {
        for (QCheckBox *box : all_header_checkbox)
            box->setChecked(true);
        pbth_autocheck->setText(kUnselectAll);
    } else if (text == kUnselectAll) {
        for (QCheckBox *box : all_header_checkbox)
            box->setChecked(false);
        pbth_autocheck->setText(kSelectAll);
    }
}

void MainWinodw::action_about_triggered()
{
    qInfo().noquote() << "About Triggered";
    show_message(QStringLiteral("About"), QString::fromUtf8(kAboutText));
}
