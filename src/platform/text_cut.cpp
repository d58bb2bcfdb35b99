#include "platform/text_cut.h"

QString cut_text(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    int kept = length > 0 ? length - 1 : 0;
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QChar(0x2026);
}
