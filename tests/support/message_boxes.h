#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

// What one message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool has_parent = true;
    Qt::WindowModality modality = Qt::NonModal;
};

// Runs `action` and closes (with OK) every modal message box that opens meanwhile; answers
// what the boxes showed, in order.
QList<SeenBox> closing_boxes(const std::function<void()> &action);
