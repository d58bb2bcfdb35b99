#include "platform/codepage.h"

#include <QTextCodec>

CodePageText to_ansi_code_page(const QString &text)
{
    return to_code_page(QTextCodec::codecForLocale(), text);
}
