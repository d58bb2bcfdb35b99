#pragma once

#include "selfupdate/gui/update_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

// Acts on the update dialog once it is on screen, the way a user would: "cancel", "close" (the
// title bar), "ok", "ok-twice" (a second press handled inside the first), and
// "ok-cancel-during-download" / "ok-close-during-download" (once the bar has moved).
class DialogDriver : public QObject {
public:
    explicit DialogDriver(QByteArray action) : action_(std::move(action))
    {
        connect(&find_, &QTimer::timeout, this, &DialogDriver::on_dialog);
        connect(&watch_, &QTimer::timeout, this, &DialogDriver::during_download);
        find_.start(20);
    }

    bool acted() const { return acted_; }

    static UpdateWindow *dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *u = qobject_cast<UpdateWindow *>(w); u && u->isVisible())
                return u;
        return nullptr;
    }

private:
    void on_dialog()
    {
        UpdateWindow *w = dialog();
        if (!w)
            return;
        find_.stop();
        acted_ = true;
        if (action_ == "cancel") {
            w->pbtn_cancel->click();
        } else if (action_ == "close") {
            w->close();
        } else if (action_ == "ok") {
            w->pbtn_ok->click();
        } else if (action_ == "ok-twice") {
            // Handled at the first event point inside the OK handler.
            QTimer::singleShot(0, w->pbtn_ok, &QPushButton::click);
            w->pbtn_ok->click();
        } else {
            // A timer of its own: Qt does not fire a timer again while its handler runs.
            watch_.start(5);
            w->pbtn_ok->click();
        }
    }

    void during_download()
    {
        UpdateWindow *w = dialog();
        if (!w || w->pbar_update->value() == 0)
            return;
        watch_.stop();
        if (action_ == "ok-cancel-during-download")
            w->pbtn_cancel->click();
        else
            w->close();
    }

    QByteArray action_;
    QTimer find_;
    QTimer watch_;
    bool acted_ = false;
};
