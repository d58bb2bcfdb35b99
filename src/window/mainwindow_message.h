#pragma once

#include <QString>

// A plain message box without parent or icon, with Qt's default OK button; returns when the
// user has closed it. The text is shown as it came, never interpreted as markup.
void show_message(const QString &title, const QString &text);
