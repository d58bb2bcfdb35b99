#pragma once

#include "downloader/MusicDownloader.h"
#include "downloader/batch_runner.h"
#include "ui_main.h"
#include "window/row_check_boxes.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The select toggle's two texts; the toggle tells which it is by the text it shows.
inline const QString kSelectAll = QStringLiteral("歌曲一键全选");
inline const QString kUnselectAll = QStringLiteral("歌曲一键反选");

class Music_Download_Thread;
class Playlist_Import_Thread;
class Song_Lookup_Thread;

class MainWinodw : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
public:
    // The network limits are the program's; tests shorten them.
    explicit MainWinodw(HttpLimits limits = {});
    ~MainWinodw() override;

    // The song list and parse-service client, kept for the window's whole life.
    MusicDownLoad *music_download = nullptr;
    RowCheckBoxes all_header_checkbox;
    QStringList download_modes;
    QStringList download_platforms;
    QString select_mode;
    QString select_platform;
    Music_Download_Thread *download_thread = nullptr;
    // Songs of the next batches in flight at once, 1 to 8; 0: the setting. The folder and the
    // skip choice come from save_folder() and skip_downloaded() when 下载 is pressed.
    int parallel_downloads = 0;
    // How the latest batch that ran ended; its failed_rows() are what a retry checks.
    BatchOutcome last_batch_outcome;
    // The cancel control beside 下载 (Esc while a batch runs or waits).
    QPushButton *pbtn_cancel_download = nullptr;

    // The folder songs go to: TONQUILL_SAVE_FOLDER where set, else the user's choice, else the
    // working directory; a native absolute path without a final separator.
    QString save_folder() const;
    // Whether a song already saved in the folder is left as it is.
    bool skip_downloaded() const;

    // A batch's outcome as the bar shows it (translated) and as the log records it.
    struct OutcomeTexts {
        QString shown;
        QString logged;
    };
    static OutcomeTexts outcome_texts(int saved, int skipped, int failed, int cancelled);

public slots:
    void cbox_download_mode_index_changed(const QString &text);
    void cbox_platform_index_changed(const QString &text);
    void pbtn_get_info_clicked();
    void pbtn_autocheck_clicked();
    void pbtn_download_clicked();
    void set_download_progressbar(int value);
    // Cancels the running batch (its song in transfer is dropped, no further song starts)
    // and every waiting one.
    void pbtn_cancel_download_clicked();
    void action_about_triggered();
    void action_update_triggered();
    void action_tag_songs_triggered(bool checked);
    void action_skip_downloaded_triggered(bool checked);
    void action_save_folder_triggered();
    void action_open_save_folder_triggered();
    void action_retry_failed_triggered();

    // Replaces the song list and rebuilds the table from it, in one step; the first song is
    // checked.
    void show_songs(const QList<Song> &songs);
    // Whether a lookup of the parse service is under way.
    bool lookup_running() const { return lookup_thread != nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Qt drops the window system's close request while a modal box blocks the window; this
    // filter takes it then, and the window closes once the box has gone.
    class CloseRequestFilter : public QAbstractNativeEventFilter {
    public:
        explicit CloseRequestFilter(MainWinodw *window) : window_(window) {}
        bool nativeEventFilter(const QByteArray &event_type, void *message, long *result) override;

    private:
        MainWinodw *window_;
    };
    CloseRequestFilter close_request_filter_{this};
    void close_when_unblocked();

private:
    void variable_init(const HttpLimits &limits);
    void process_init();
    void single_music_by_name(const QString &code);
    void single_music_by_id(const QString &code);
    void single_music_by_url();
    void lookup(const QString &filter, const QString &platform);
    void lookup_finished();
    void cancel_lookup();
    void stop_lookups();
    void input_return_pressed();
    void show_lookup_busy(bool busy);
    Song_Lookup_Thread *lookup_thread = nullptr;  // the lookup whose answer the table waits for
    QList<Song_Lookup_Thread *> lookup_workers;   // every lookup thread not yet released
    void set_qtablewidget();
    void add_qtablewidget();
    void set_check_column_width();
    void show_tag_songs_choice();

    // Save folder and skip choice (mainwindow_folder.cpp).
    void show_save_folder();
    // Shows the box that names the folder when songs cannot be saved there.
    bool save_folder_usable();
    // The box that names `folder` when songs cannot be saved there; false when they can.
    bool show_folder_refusal(const QString &folder);
    std::optional<QString> unsaved_folder_;  // chosen in this run while the store refused it
    std::optional<bool> unsaved_skip_;       // likewise

    // Download batches (mainwindow_download.cpp).
    void download_init();
    void escape_pressed();
    void show_song_bytes(int number, int count, qint64 bytes);
    void show_batch_state();  // the bar's text, a waiting batch and the cancel control
    void stop_batches();
    void release_finished_batches();
    // Starts a batch of the checked rows, or shows why none starts.
    bool start_batch();
    void batch_started();
    void batch_ended(Music_Download_Thread *worker);
    void clear_batch_outcome();
    QList<int> failed_rows;                        // the rows marked by the latest batch
    QList<Music_Download_Thread *> batch_workers;  // every worker not yet released
    QString bar_text;                              // what the bar shows besides a waiting batch

    // Playlist import (mainwindow_playlist.cpp).
    void playlist_import(const QString &code);
    void playlist_import_finished();
    void stop_playlist_import();
    bool batches_pending() const;
    // Whether the batch has ended and the window has taken in its outcome.
    static bool has_ended(const Music_Download_Thread *worker);
    Playlist_Import_Thread *import_thread = nullptr;
};
