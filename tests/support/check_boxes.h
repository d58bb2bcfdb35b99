#pragma once

#include <QCheckBox>
#include <QList>

// How many of the table's check boxes are ticked.
inline int checked_count(const QList<QCheckBox *> &boxes)
{
    int n = 0;
    for (const QCheckBox *b : boxes)
        n += b->isChecked();
    return n;
}
