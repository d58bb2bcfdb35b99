// Download batches of the main window.
#include "window/mainwindow.h"
#include "selfupdate/gui/message_box.h"

#include "downloader/Music_Thread.h"
#include "platform/close_request.h"
#include "platform/text_cut.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <QCloseEvent>
#include <QDebug>
#include <QPointer>

namespace {

const char kNothingChecked[] = "Don't check any music, skip download.";
const char kNothingCheckedText[] = QT_TRANSLATE_NOOP("MainWinodw", "当前没有需要下载的歌曲，请重新选择！");
// The log records them in English; the bar shows their translation.
const char kOutcome[] = QT_TRANSLATE_NOOP("MainWinodw", "%1 saved, %2 failed");
const char kOutcomeSkipped[] = QT_TRANSLATE_NOOP("MainWinodw", "%1 saved, %2 skipped, %3 failed");
const char kOutcomeCancelled[] = QT_TRANSLATE_NOOP("MainWinodw", "%1 saved, %2 failed, %3 cancelled");
const char kOutcomeSkippedCancelled[] =
    QT_TRANSLATE_NOOP("MainWinodw", "%1 saved, %2 skipped, %3 failed, %4 cancelled");
const char kFailedSong[] = QT_TRANSLATE_NOOP("MainWinodw", "下载失败：%1");
const QString kPercent = QStringLiteral("%p%");  // the bar's own text
// Dark enough to read on white, and not the colour of a selection.
const QColor kFailedColour(0xc0, 0x00, 0x00);

}  // namespace

void MainWinodw::pbtn_download_clicked()
{
    start_batch();
}

bool MainWinodw::start_batch()
{
    for (int i = 0; i < all_header_checkbox.size(); ++i) {
        if (!all_header_checkbox.isChecked(i))
            continue;
        if (!save_folder_usable())
            return false;
        auto *worker =
            new Music_Download_Thread(music_download, [this] { return all_header_checkbox.checked_positions(); });
        download_thread = worker;
        batch_workers.append(worker);
        connect(worker, &Music_Download_Thread::_signal, this, &MainWinodw::set_download_progressbar,
                Qt::QueuedConnection);
        connect(worker, &Music_Download_Thread::batch_started, this, &MainWinodw::batch_started);
        // Before the release below, which may let the worker go.
        connect(
            worker, &QThread::finished, this,
            [this, ended = QPointer<Music_Download_Thread>(worker)] {
                if (ended)
                    batch_ended(ended);
            },
            Qt::QueuedConnection);
        connect(worker, &QThread::finished, this, &MainWinodw::release_finished_batches, Qt::QueuedConnection);
        worker->start();
        release_finished_batches();
        return true;
    }

    qInfo("%s", kNothingChecked);
    show_warning(tr(kNothingCheckedText));
    return false;
}

// Exactly the rows that failed are checked, so the batch takes them and nothing else.
void MainWinodw::action_retry_failed_triggered()
{
    if (failed_rows.isEmpty())
        return;
    const QList<int> rows = failed_rows;
    qInfo().noquote() << QStringLiteral("Retry of %1 failed songs").arg(rows.size());
    all_header_checkbox.setAllChecked(false);
    for (int row : rows)
        all_header_checkbox.setChecked(row, true);
    // Once per outcome: a second press would queue the same songs again.
    if (start_batch())
        action_retry_failed->setEnabled(false);
}

MainWinodw::OutcomeTexts MainWinodw::outcome_texts(int saved, int skipped, int failed, int cancelled)
{
    const char *form = kOutcome;
    QList<int> counts{saved, failed};
    if (skipped > 0 && cancelled > 0) {
        form = kOutcomeSkippedCancelled;
        counts = {saved, skipped, failed, cancelled};
    } else if (skipped > 0) {
        form = kOutcomeSkipped;
        counts = {saved, skipped, failed};
    } else if (cancelled > 0) {
        form = kOutcomeCancelled;
        counts = {saved, failed, cancelled};
    }
    OutcomeTexts texts{tr(form), QString::fromLatin1(form)};
    for (int n : qAsConst(counts)) {
        texts.shown = texts.shown.arg(n);
        texts.logged = texts.logged.arg(n);
    }
    return texts;
}

void MainWinodw::set_download_progressbar(int value)
{
    pbar_download->setValue(value);
    qInfo().noquote() << value;
}

// The previous batch's outcome stays on screen until the next batch starts.
void MainWinodw::batch_started()
{
    clear_batch_outcome();
}

void MainWinodw::clear_batch_outcome()
{
    pbar_download->setFormat(kPercent);
    for (int row : qAsConst(failed_rows)) {
        for (int column = 1; column < tableWidget->columnCount(); ++column) {
            if (QTableWidgetItem *item = tableWidget->item(row, column)) {
                item->setToolTip(QString());
                item->setData(Qt::ForegroundRole, QVariant());
            }
        }
        if (QTableWidgetItem *box = tableWidget->item(row, 0))
            box->setToolTip(QString());
    }
    failed_rows.clear();
    action_retry_failed->setEnabled(false);
}

void MainWinodw::batch_ended(Music_Download_Thread *worker)
{
    const BatchOutcome outcome = worker->outcome();
    if (!outcome.complete)
        return;
    for (const BatchFailure &failure : outcome.failures) {
        // A lookup since the batch began may have put another song into the row.
        QTableWidgetItem *title_item = tableWidget->item(failure.position, 1);
        QTableWidgetItem *author_item = tableWidget->item(failure.position, 2);
        if (!title_item || !author_item || title_item->text() != cut_text(failure.title, kCellTextLength) ||
            author_item->text() != cut_text(failure.author, kCellTextLength))
            continue;
        const QString reason = tr(kFailedSong).arg(cut_text(failure.reason, kBoxTextLength));
        for (int column = 1; column < tableWidget->columnCount(); ++column) {
            if (QTableWidgetItem *item = tableWidget->item(failure.position, column)) {
                item->setToolTip(reason);
                item->setForeground(kFailedColour);
            }
        }
        if (QTableWidgetItem *box = tableWidget->item(failure.position, 0))
            box->setToolTip(reason);
        failed_rows << failure.position;
    }
    action_retry_failed->setEnabled(!failed_rows.isEmpty());
    const OutcomeTexts texts = outcome_texts(outcome.saved, 0, outcome.failures.size(), 0);
    pbar_download->setFormat(texts.shown);
    qInfo().noquote() << texts.logged;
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

bool MainWinodw::CloseRequestFilter::nativeEventFilter(const QByteArray &event_type, void *message, long *)
{
    const WId id = window_->internalWinId();
    if (!id || !QApplication::activeModalWidget() || !is_close_request(event_type, message, quintptr(id)))
        return false;
    // A message box only informs: it goes, and the window closes after it.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        box->reject();
    QTimer::singleShot(0, window_, [window = window_] { window->close_when_unblocked(); });
    return true;
}

void MainWinodw::close_when_unblocked()
{
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, [this] { close_when_unblocked(); });
        return;
    }
    close();
}

void MainWinodw::closeEvent(QCloseEvent *event)
{
    stop_lookups();
    stop_playlist_import();
    stop_batches();
    QMainWindow::closeEvent(event);
}
