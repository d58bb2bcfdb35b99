#include "appinfo.h"
#include "window/mainwindow.h"
#include "platform/log.h"
#include "selfupdate/update.h"

#include <QApplication>
#include <QString>

int main(int argc, char *argv[])
{
    configure_log();
    configure_log_file();
    QApplication app(argc, argv);
    if (process_check_update(QString::fromUtf8(_VERSION)) != 0)
        return 0;
    MainWinodw window;
    window.show();
    return app.exec();
}
