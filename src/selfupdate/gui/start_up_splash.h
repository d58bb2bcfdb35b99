#pragma once

#include <QFrame>
#include <QString>

class QCloseEvent;

// A small frameless window that says the update check runs, shown while start-up waits for the
// configuration service. Its window title is the tool's name. The user can not close it; it goes
// when the update dialog, a message box or the main window takes its place.
class StartUpSplash final : public QFrame {
public:
    explicit StartUpSplash(const QString &name);

    // Shows it centred on the primary screen and runs one event pass.
    void show_now();

protected:
    void closeEvent(QCloseEvent *event) override;
};
