#pragma once

#include <QList>

class QTableWidget;

// The table's row check boxes: entry i is song i's box, the check state of the item in row i,
// column 0. The boxes are checkable items rather than widgets, so a table of any size costs
// no widget per row.
class RowCheckBoxes {
public:
    explicit RowCheckBoxes(QTableWidget *table = nullptr) : table_(table) {}

    int size() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    bool isChecked(int i) const;
    void setChecked(int i, bool checked);
    void setAllChecked(bool checked);
    // The positions of the checked boxes, in order.
    QList<int> checked_positions() const;

    // No boxes.
    void clear() { count_ = 0; }
    // The table's first n rows hold the boxes.
    void reset(int n) { count_ = n; }

private:
    QTableWidget *table_;
    int count_ = 0;
};
