#include "window/row_check_boxes.h"

#include <QTableWidget>

bool RowCheckBoxes::isChecked(int i) const
{
    const QTableWidgetItem *item = i >= 0 && i < count_ ? table_->item(i, 0) : nullptr;
    return item && item->checkState() == Qt::Checked;
}

void RowCheckBoxes::setChecked(int i, bool checked)
{
    if (QTableWidgetItem *item = i >= 0 && i < count_ ? table_->item(i, 0) : nullptr)
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void RowCheckBoxes::setAllChecked(bool checked)
{
    for (int i = 0; i < count_; ++i)
        setChecked(i, checked);
}

QList<int> RowCheckBoxes::checked_positions() const
{
    QList<int> positions;
    for (int i = 0; i < count_; ++i)
        if (isChecked(i))
            positions << i;
    return positions;
}
