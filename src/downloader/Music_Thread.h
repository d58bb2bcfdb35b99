#pragma once

#include "downloader/MusicDownloader.h"

#include <QCheckBox>
#include <QList>
#include <QMutex>
#include <QThread>

// One batch at a time in the whole process.
extern QMutex qmut_1;

// Saves the checked songs of one batch on its own thread and reports the percentage done.
class Music_Download_Thread : public QThread {
    Q_OBJECT
public:
    Music_Download_Thread(MusicDownLoad *_music_download, QList<QCheckBox *> *_all_header_checkbox);

signals:
    void _signal(int percent);

protected:
    void run() override;

private:
    MusicDownLoad *_music_download;
    QList<QCheckBox *> *_all_header_checkbox;
};
