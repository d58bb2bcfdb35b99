#pragma once

#include <QString>

// A plain message box without parent or icon, with Qt's default OK button; returns when the
// user has closed it. The text is shown as it came, never interpreted as markup.
void show_message(const QString &title, const QString &text);

// The same box titled "warning", as every failure and refusal of the window is shown.
void show_warning(const QString &text);
