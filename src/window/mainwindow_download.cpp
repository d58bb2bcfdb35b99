// Download batches of the main window.
#include "window/mainwindow.h"
#include "selfupdate/message_box.h"

#include "downloader/Music_Thread.h"

#include <QCloseEvent>
#include <QDebug>

namespace {

const char kNothingChecked[] = "Don't check any music, skip download.";
const QString kNothingCheckedText = QStringLiteral("当前没有需要下载的歌曲，请重新选择！");

} // namespace

void MainWinodw::pbtn_download_clicked()
{
    for (QCheckBox *box : qAsConst(all_header_checkbox)) {
        if (!box || !box->isChecked())
            continue;
        auto *worker = new Music_Download_Thread(music_download, &all_header_checkbox);
        download_thread = worker;
        batch_workers.append(worker);
        connect(worker, &Music_Download_Thread::_signal, this, &MainWinodw::set_download_progressbar,
                Qt::QueuedConnection);
        connect(worker, &QThread::finished, this, &MainWinodw::release_finished_batches, Qt::QueuedConnection);
        worker->start();
        release_finished_batches();
        return;
    }

    qInfo("%s", kNothingChecked);
    show_warning(kNothingCheckedText);
}

void MainWinodw::set_download_progressbar(int value)
{
    pbar_download->setValue(value);
    qInfo().noquote() << value;
}

// Replaced workers that have finished are released; the latest stays in download_thread.
void MainWinodw::release_finished_batches()
{
    for (int i = batch_workers.size() - 1; i >= 0; --i) {
        Music_Download_Thread *worker = batch_workers.at(i);
        if (worker != download_thread && worker->isFinished()) {
            batch_workers.removeAt(i);
            worker->deleteLater();
        }
    }
}

void MainWinodw::stop_batches()
{
    for (Music_Download_Thread *worker : qAsConst(batch_workers))
        worker->stop();
    // Each stops within moments: waiting ones look at the flag, transfers are cut off.
    for (Music_Download_Thread *worker : qAsConst(batch_workers)) {
        worker->wait();
        delete worker;
    }
    batch_workers.clear();
    download_thread = nullptr;
}

void MainWinodw::closeEvent(QCloseEvent *event)
{
    stop_playlist_import();
    stop_batches();
    QMainWindow::closeEvent(event);
}
