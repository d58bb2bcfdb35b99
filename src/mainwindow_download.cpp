// Download batches of the main window.
#include "mainwindow.h"

#include "downloader/Music_Thread.h"

void MainWinodw::pbtn_download_clicked()
{
}

void MainWinodw::set_download_progressbar(int value)
{
    pbar_download->setValue(value);
    qInfo().noquote() << value;
}

void MainWinodw::stop_batches()
{
}
