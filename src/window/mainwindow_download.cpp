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
#include <QKeySequence>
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
const char kCancelText[] = QT_TRANSLATE_NOOP("MainWinodw", "取消下载");
const char kSongBytes[] = QT_TRANSLATE_NOOP("MainWinodw", "%1 / %2 · %3 MB");
const char kWaiting[] = QT_TRANSLATE_NOOP("MainWinodw", " · waiting: %1 songs");
const QString kPercent = QStringLiteral("%p%");  // the bar's own text
// Dark enough to read on white, and not the colour of a selection.
const QColor kFailedColour(0xc0, 0x00, 0x00);
const char kCheckedAtPress[] = "checked_at_press";  // songs checked when its 下载 was pressed
// Set when its finished slot has run and taken in its outcome. isFinished() turns true a
// moment before the thread sends finished(), so it can not tell that.
const char kEnded[] = "batch_ended";

}  // namespace

void MainWinodw::download_init()
{
    bar_text = kPercent;
    // Beside 下载, above the bar's end and left of the select toggle: room the form leaves
    // free. As wide as its text needs; lowered, so the form's own raise order stays on top (it
    // overlaps nothing). In the Tab order it comes before the toggle, as it stands.
    pbtn_cancel_download = new QPushButton(tr(kCancelText), pbtn_download->parentWidget());
    pbtn_cancel_download->setObjectName(QStringLiteral("pbtn_cancel_download"));
    const QRect toggle = pbth_autocheck->geometry();
    const int width = qMax(pbtn_download->width(), pbtn_cancel_download->sizeHint().width());
    pbtn_cancel_download->setGeometry(toggle.left() - 9 - width, toggle.top(), width, toggle.height());
    pbtn_cancel_download->lower();
    setTabOrder(tableWidget, pbtn_cancel_download);
    setTabOrder(pbtn_cancel_download, pbth_autocheck);
    pbtn_cancel_download->setEnabled(false);
    pbtn_cancel_download->show();
    connect(pbtn_cancel_download, &QPushButton::clicked, this, &MainWinodw::pbtn_cancel_download_clicked);
}

void MainWinodw::pbtn_download_clicked()
{
    start_batch();
}

bool MainWinodw::start_batch()
{
    const int checked = all_header_checkbox.checked_positions().size();
    if (checked > 0) {
        if (!save_folder_usable())
            return false;
        BatchOptions options;
        options.folder = save_folder();
        options.skip_existing = skip_downloaded();
        options.parallel = parallel_downloads;
        auto *worker = new Music_Download_Thread(
            music_download, [this] { return all_header_checkbox.checked_positions(); }, options);
        worker->setProperty(kCheckedAtPress, checked);
        download_thread = worker;
        batch_workers.append(worker);
        connect(worker, &Music_Download_Thread::_signal, this, &MainWinodw::set_download_progressbar,
                Qt::QueuedConnection);
        connect(worker, &Music_Download_Thread::song_bytes, this, &MainWinodw::show_song_bytes, Qt::QueuedConnection);
        connect(worker, &Music_Download_Thread::batch_started, this, &MainWinodw::batch_started);
        // Before the release below, which may let the worker go.
        connect(
            worker, &QThread::finished, this,
            [this, ended = QPointer<Music_Download_Thread>(worker)] {
                if (!ended)
                    return;
                ended->setProperty(kEnded, true);
                batch_ended(ended);
            },
            Qt::QueuedConnection);
        connect(worker, &QThread::finished, this, &MainWinodw::release_finished_batches, Qt::QueuedConnection);
        worker->start();
        release_finished_batches();
        show_batch_state();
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

// Esc stops what the user waits for: the lookup under way, else the batches.
void MainWinodw::escape_pressed()
{
    if (lookup_running())
        cancel_lookup();
    else
        pbtn_cancel_download_clicked();
}

void MainWinodw::pbtn_cancel_download_clicked()
{
    for (Music_Download_Thread *worker : qAsConst(batch_workers))
        if (!worker->isFinished())
            worker->cancel();
}

void MainWinodw::set_download_progressbar(int value)
{
    pbar_download->setValue(value);
    qInfo().noquote() << value;
    if (bar_text != kPercent) {
        bar_text = kPercent;
        show_batch_state();
    }
}

// "3 / 20 · 12.4 MB": which song of the batch is downloading, and how far it has come.
void MainWinodw::show_song_bytes(int number, int count, qint64 bytes)
{
    const double megabytes = double(bytes) / (1024.0 * 1024.0);
    bar_text = tr(kSongBytes).arg(number).arg(count).arg(megabytes, 0, 'f', 1);
    show_batch_state();
}

bool MainWinodw::has_ended(const Music_Download_Thread *worker)
{
    return worker->property(kEnded).toBool();
}

void MainWinodw::show_batch_state()
{
    bool running = false;  // a batch has begun and not yet ended
    bool active = false;
    int waiting_songs = 0;  // of the batches not yet begun
    for (Music_Download_Thread *worker : qAsConst(batch_workers)) {
        if (has_ended(worker))
            continue;
        active = true;
        if (worker->started())
            running = true;
        else
            waiting_songs += worker->property(kCheckedAtPress).toInt();
    }
    QString text = bar_text;
    // A batch not yet begun while none runs is about to begin, not waiting.
    if (running && waiting_songs > 0)
        text += tr(kWaiting).arg(waiting_songs);
    pbar_download->setFormat(text);
    pbtn_cancel_download->setEnabled(active);
}

// The previous batch's outcome stays on screen until the next batch starts.
void MainWinodw::batch_started()
{
    clear_batch_outcome();
    show_batch_state();
}

void MainWinodw::clear_batch_outcome()
{
    bar_text = kPercent;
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
    if (!outcome.failure.isEmpty()) {
        // Its folder went, or turned read-only, while it waited.
        show_batch_state();
        if (!show_folder_refusal(worker->options().folder))
            show_warning(outcome.failure);  // it came back since
        return;
    }
    // Stopped as the window went, or cancelled before it began: nothing to show.
    if ((!outcome.complete && !outcome.cancelled) || !worker->started()) {
        show_batch_state();
        return;
    }
    last_batch_outcome = outcome;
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
    const OutcomeTexts texts =
        outcome_texts(outcome.saved, outcome.skipped, outcome.failures.size(), outcome.count(SongResult::Cancelled));
    bar_text = texts.shown;
    show_batch_state();
    qInfo().noquote() << texts.logged;
}

// Replaced workers that have finished are released; the latest stays in download_thread.
void MainWinodw::release_finished_batches()
{
    for (int i = batch_workers.size() - 1; i >= 0; --i) {
        Music_Download_Thread *worker = batch_workers.at(i);
        // Not before its outcome is taken in: the slot doing so would find it gone.
        if (worker != download_thread && has_ended(worker)) {
            batch_workers.removeAt(i);
            worker->deleteLater();
        }
    }
    show_batch_state();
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
