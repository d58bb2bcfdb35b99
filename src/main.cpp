#include "appinfo.h"
#include "mainwindow.h"
#include "platform/log.h"

#include <QApplication>
#include <QString>

namespace {

// Stands where the start-up update check goes: 0 opens the main window.
int startup_check(const QString &)
{
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    configure_log();
    QApplication app(argc, argv);
    if (startup_check(QString::fromUtf8(_VERSION)) != 0)
        return 0;
    MainWinodw window;
    window.show();
    return app.exec();
}
