#pragma once

#include <QString>

// A server may send a field of many megabytes; where it is shown or logged only its start is
// of use, and laying out or writing the whole would stall the window or flood the log.
inline constexpr int kBoxTextLength = 500;    // a message box, a tooltip
inline constexpr int kLogTextLength = 500;    // one log line's message
inline constexpr int kCellTextLength = 1000;  // a table cell

// `text` when it has at most `length` characters (UTF-16 units); otherwise its start ending in
// "…", `length` characters in all, never splitting a surrogate pair.
QString cut_text(const QString &text, int length);
