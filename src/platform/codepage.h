#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// Text in an 8-bit code page. A character the code page cannot hold is written as "?", and
// `exact` tells whether reading the bytes back gives the text unchanged.
struct CodePageText {
    QByteArray bytes;
    bool exact = true;
};

// In the system's ANSI code page: on Windows the active code page, elsewhere the encoding of
// the locale.
CodePageText to_ansi_code_page(const QString &text);

// In the code page of `codec`.
CodePageText to_code_page(QTextCodec *codec, const QString &text);
