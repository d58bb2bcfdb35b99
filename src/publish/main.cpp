#include "publish/publisher.h"

#include "platform/log.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    configure_log();
    // Only for the command-line parser, whose help text reads the program name from it.
    QCoreApplication app(argc, argv);
    return run_publisher(QCoreApplication::arguments());
}
