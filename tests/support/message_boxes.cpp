#include "message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

QList<SeenBox> closing_boxes(const std::function<void()> &action)
{
    QList<SeenBox> seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.has_parent = box->parentWidget() != nullptr;
        s.modality = box->windowModality();
        seen << s;
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    timer.start();
    action();
    return seen;
}
