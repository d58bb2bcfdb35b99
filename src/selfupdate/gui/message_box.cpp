#include "selfupdate/gui/message_box.h"

#include <QMessageBox>

void show_message(const QString &title, const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

void show_warning(const QString &text)
{
    show_message(QStringLiteral("warning"), text);
}
