#pragma once

#include <QString>

#include <optional>

// The first character of `text` that prints as nothing, breaks the line or turns the text
// around it: C0 controls, DEL, C1 controls (U+0085 among them), the line and paragraph
// separators U+2028 and U+2029, and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069). None when every character prints.
std::optional<uint> first_unprintable(const QString &text);

// "U+0085": a character as the reasons name it.
QString code_point_name(uint c);
