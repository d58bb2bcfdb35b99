#pragma once

#include <QString>

// The tool's one message box, shown by the start-up check and by the main window.

// A plain message box without parent or icon, with Qt's default OK button; returns when the
// user has closed it. The text is shown as it came, never interpreted as markup.
void show_message(const QString &title, const QString &text);

// The same box titled "warning", as every failure and refusal is shown.
void show_warning(const QString &text);
