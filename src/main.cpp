#include "appinfo.h"
#include "window/mainwindow.h"
#include "window/translation.h"
#include "platform/log.h"
#include "selfupdate/gui/start_up_splash.h"
#include "selfupdate/gui/update.h"

#include <QApplication>
#include <QString>
#include <Qt>

int main(int argc, char *argv[])
{
    configure_log();
    const QString log_file_failure = configure_log_file();
    // The form scales as a whole on a 125 % or 150 % screen instead of clipping its texts; both
    // only take effect before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // The window's own texts in Chinese; without them it still works, in the texts of the code.
    if (!install_translation())
        qWarning("The window's translation could not be loaded");
    // On screen while the update check waits for the network, until the window replaces it.
    StartUpSplash splash{QString::fromUtf8(_NAME)};
    if (start_up(QString::fromUtf8(_VERSION), log_file_failure, &splash) != 0)
        return 0;
    MainWinodw window;
    window.show();
    splash.hide();
    return app.exec();
}
