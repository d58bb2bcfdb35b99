// Importing a playlist into the table.
#include "mainwindow.h"

void MainWinodw::playlist_import(const QString &)
{
}
