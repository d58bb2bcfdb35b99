#pragma once

#include "window/row_check_boxes.h"

// How many of the table's check boxes are ticked.
inline int checked_count(const RowCheckBoxes &boxes)
{
    int n = 0;
    for (int i = 0; i < boxes.size(); ++i)
        n += boxes.isChecked(i);
    return n;
}
