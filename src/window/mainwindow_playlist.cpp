// Importing a playlist into the table.
#include "window/mainwindow.h"
#include "selfupdate/gui/message_box.h"

#include "downloader/Music_Thread.h"
#include "downloader/Playlist_Import.h"
#include "downloader/Playlist_Pages.h"

namespace {

const char kOnlyKugouMigu[] = QT_TRANSLATE_NOOP("MainWinodw", "歌单导入目前只支持酷狗和咪咕，请切换平台后重试！");
const char kDownloadRunning[] = QT_TRANSLATE_NOOP("MainWinodw", "当前有歌曲正在下载，请等待下载完成后再导入歌单！");
const char kNoSongs[] = QT_TRANSLATE_NOOP("MainWinodw", "没有从这个歌单中读到任何歌曲，请检查歌单ID是否正确！");
const char kSomeFailed[] = QT_TRANSLATE_NOOP("MainWinodw", "歌单中共有 %2 首歌曲，其中 %1 首未能获取到歌曲信息。");
const char kPagesFailed[] =
    QT_TRANSLATE_NOOP("MainWinodw", "歌单中有 %1 页未能读取，这些页上的歌曲未能导入；表格中是其余的 %2 首歌曲。");
const char kNoPageRead[] = QT_TRANSLATE_NOOP("MainWinodw", "歌单的 %1 页都未能读取，请检查网络后重试！");
const char kCutAtPageLimit[] = QT_TRANSLATE_NOOP("MainWinodw", "歌单超过 %1 页，只导入了前 %1 页的歌曲。");

}  // namespace

bool MainWinodw::batches_pending() const
{
    for (Music_Download_Thread *worker : batch_workers)
        if (!has_ended(worker))
            return true;
    return false;
}

void MainWinodw::playlist_import(const QString &code)
{
    if (!Playlist_Import_Thread::supports(code)) {
        show_warning(tr(kOnlyKugouMigu));
        return;
    }
    // The progress bar belongs to one job at a time.
    if (batches_pending()) {
        show_warning(tr(kDownloadRunning));
        return;
    }
    if (import_thread)
        return;

    import_thread = new Playlist_Import_Thread(code, ledit_input->text());
    pbtn_get_info->setEnabled(false);
    pbtn_download->setEnabled(false);
    clear_batch_outcome();
    pbar_download->setValue(0);
    connect(import_thread, &Playlist_Import_Thread::progress, pbar_download, &QProgressBar::setValue,
            Qt::QueuedConnection);
    connect(import_thread, &QThread::finished, this, &MainWinodw::playlist_import_finished, Qt::QueuedConnection);
    import_thread->start();
}

void MainWinodw::playlist_import_finished()
{
    if (!import_thread || !import_thread->isFinished())
        return;
    const PlaylistImportResult result = import_thread->result();
    delete import_thread;
    import_thread = nullptr;
    pbtn_get_info->setEnabled(true);
    pbtn_download->setEnabled(true);
    if (result.stopped)
        return;

    if (!result.songs.isEmpty()) {
        show_songs(result.songs);
        // Whoever imports a playlist wants the whole playlist.
        all_header_checkbox.setAllChecked(true);
        pbth_autocheck->setText(kUnselectAll);
    }
    // A partly read playlist must not look complete: every failed ID and page is counted.
    QStringList problems;
    if (result.ids_found == 0 && result.pages_failed > 0)
        problems << tr(kNoPageRead).arg(result.pages_failed);
    else if (result.ids_found == 0)
        problems << tr(kNoSongs);
    if (result.ids_failed > 0)
        problems << tr(kSomeFailed).arg(result.ids_failed).arg(result.ids_found);
    if (result.ids_found > 0 && result.pages_failed > 0)
        problems << tr(kPagesFailed).arg(result.pages_failed).arg(result.songs.size());
    if (result.cut_at_page_limit)
        problems << tr(kCutAtPageLimit).arg(kMaxPlaylistPages);
    if (!problems.isEmpty())
        show_warning(problems.join(QLatin1Char('\n')));
}

void MainWinodw::stop_playlist_import()
{
    if (!import_thread)
        return;
    import_thread->stop();
    import_thread->wait();
    delete import_thread;
    import_thread = nullptr;
}
