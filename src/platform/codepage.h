#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QTextCodec;

// Text in an 8-bit code page. A character the code page cannot hold is written as "?", and
// `exact` tells whether reading the bytes back gives the text unchanged.
struct CodePageText {
    QByteArray bytes;
    bool exact = true;
};

using CodePageEncoder = std::function<CodePageText(const QString &)>;

// In the Windows code page of this number (437, 850, 936...): the system's own conversion on
// Windows; elsewhere Windows' own table for the pages 437, 850, 936, 1252 and 65001 (UTF-8),
// none for any other. None when this system can not write the page.
std::optional<CodePageEncoder> windows_code_page(unsigned number);

// In the code page of `codec`.
CodePageText to_code_page(QTextCodec *codec, const QString &text);
