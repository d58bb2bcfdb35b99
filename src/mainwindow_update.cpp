// The menu's check for a newer release.
#include "mainwindow.h"

void MainWinodw::action_update_triggered()
{
}
