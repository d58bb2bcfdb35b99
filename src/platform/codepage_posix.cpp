#include "platform/codepage.h"

#include <QTextCodec>

std::optional<CodePageEncoder> windows_code_page(unsigned number)
{
    QTextCodec *codec = nullptr;
    if (number == 65001)
        codec = QTextCodec::codecForName("UTF-8");
    for (const char *form : {"cp%1", "windows-%1", "IBM%1"})
        if (!codec)
            codec = QTextCodec::codecForName(QString::fromLatin1(form).arg(number).toLatin1());
    if (!codec)
        return std::nullopt;
    return CodePageEncoder([codec](const QString &text) { return to_code_page(codec, text); });
}
