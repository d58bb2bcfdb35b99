#include "platform/codepage.h"

#include <QTextCodec>
#include <QVector>

CodePageText to_code_page(QTextCodec *codec, const QString &text)
{
    CodePageText out;
    // One character at a time, so that only the characters the code page lacks become "?".
    const QVector<uint> points = text.toUcs4();
    for (const uint cp : points) {
        const QString one = QString::fromUcs4(&cp, 1);
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray bytes = codec->fromUnicode(one.constData(), one.size(), &state);
        // Some codecs substitute without counting; reading the bytes back tells.
        if (state.invalidChars != 0 || bytes.isEmpty() || codec->toUnicode(bytes) != one)
            out.bytes.append('?');
        else
            out.bytes.append(bytes);
    }
    out.exact = codec->toUnicode(out.bytes) == text;
    return out;
}
