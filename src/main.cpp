#include "appinfo.h"
#include "window/mainwindow.h"
#include "platform/log.h"
#include "selfupdate/gui/update.h"

#include <QApplication>
#include <QString>

int main(int argc, char *argv[])
{
    configure_log();
    const QString log_file_failure = configure_log_file();
    QApplication app(argc, argv);
    if (start_up(QString::fromUtf8(_VERSION), log_file_failure) != 0)
        return 0;
    MainWinodw window;
    window.show();
    return app.exec();
}
