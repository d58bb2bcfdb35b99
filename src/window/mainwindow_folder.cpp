// Where songs are saved, and whether songs already there are skipped.
#include "window/mainwindow.h"
#include "selfupdate/gui/message_box.h"

#include "platform/preferences.h"
#include "platform/writable_folder.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace {

const char kShownFolder[] = QT_TRANSLATE_NOOP("MainWinodw", "保存位置：%1");
const char kChooseFolder[] = QT_TRANSLATE_NOOP("MainWinodw", "选择保存位置");
const char kFolderMissing[] = QT_TRANSLATE_NOOP("MainWinodw", "保存位置“%1”不存在，请重新选择保存位置！");
const char kFolderNotWritable[] = QT_TRANSLATE_NOOP("MainWinodw", "无法在保存位置“%1”中写入文件，请重新选择保存位置！");
const char kFolderNotOpened[] = QT_TRANSLATE_NOOP("MainWinodw", "无法打开保存位置“%1”。");
const char kFolderNotRemembered[] = QT_TRANSLATE_NOOP("MainWinodw", "无法保存“保存位置”的选择，它只在本次运行中有效。");
const char kSkipNotRemembered[] =
    QT_TRANSLATE_NOOP("MainWinodw", "无法保存“跳过已下载的歌曲”的选择，它只在本次运行中有效。");

}  // namespace

QString MainWinodw::save_folder() const
{
    const SaveFolderChoice choice = save_folder_choice();
    if (!choice.fixed && unsaved_folder_)
        return *unsaved_folder_;
    return choice.folder;
}

bool MainWinodw::skip_downloaded() const
{
    return unsaved_skip_ ? *unsaved_skip_ : skip_downloaded_choice();
}

// A folder fixed by the setting is shown, but cannot be changed here.
void MainWinodw::show_save_folder()
{
    const QString shown = tr(kShownFolder).arg(save_folder());
    pbar_download->setToolTip(shown);
    action_save_folder->setToolTip(shown);
    action_open_save_folder->setToolTip(shown);
    action_save_folder->setEnabled(!save_folder_choice().fixed);
    action_skip_downloaded->setChecked(skip_downloaded());
}

void MainWinodw::action_save_folder_triggered()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr(kChooseFolder), save_folder());
    if (chosen.isEmpty())
        return;
    const QString folder = QDir::toNativeSeparators(chosen);
    qInfo().noquote() << QStringLiteral("Save folder set to ") + folder;
    if (remember_save_folder(folder)) {
        unsaved_folder_.reset();
        show_save_folder();
        return;
    }
    unsaved_folder_ = folder;
    show_save_folder();
    qWarning().noquote() << "The save folder choice could not be stored";
    show_warning(tr(kFolderNotRemembered));
}

void MainWinodw::action_open_save_folder_triggered()
{
    const QString folder = save_folder();
    // Only a folder is handed to the system: a file there would be opened, or run.
    if (folder_state(folder) == FolderState::Missing) {
        qWarning().noquote() << QStringLiteral("The save folder does not exist: ") + folder;
        show_warning(tr(kFolderMissing).arg(folder));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        qWarning().noquote() << QStringLiteral("The save folder could not be opened: ") + folder;
        show_warning(tr(kFolderNotOpened).arg(folder));
    }
}

bool MainWinodw::save_folder_usable()
{
    return !show_folder_refusal(save_folder());
}

bool MainWinodw::show_folder_refusal(const QString &folder)
{
    switch (folder_state(folder)) {
    case FolderState::Writable: return false;
    case FolderState::Missing:
        qWarning().noquote() << QStringLiteral("The save folder does not exist: ") + folder;
        show_warning(tr(kFolderMissing).arg(folder));
        return true;
    case FolderState::NotWritable:
        qWarning().noquote() << QStringLiteral("The save folder is not writable: ") + folder;
        show_warning(tr(kFolderNotWritable).arg(folder));
        return true;
    }
    return false;
}

void MainWinodw::action_skip_downloaded_triggered(bool checked)
{
    qInfo().noquote() << (checked ? "Skip downloaded songs on" : "Skip downloaded songs off");
    if (remember_skip_downloaded(checked)) {
        unsaved_skip_.reset();
        action_skip_downloaded->setChecked(skip_downloaded());
        return;
    }
    // The entry keeps what the user chose, for this run.
    unsaved_skip_ = checked;
    qWarning().noquote() << "The skip choice could not be stored";
    show_warning(tr(kSkipNotRemembered));
}
