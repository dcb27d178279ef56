// Draws one row of the viewer's list `lista` from its 149-character row line: the time in yellow on
// the list colour, the rest of the row in the colour of the entry's kind (songs on the list colour,
// commercials red, jingles blue) with the five text columns in white, and silver column separators.
// Thread: GUI thread.
#pragma once

#include <QStyledItemDelegate>

namespace veltra::hist {

class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 13;
    // Left edges of the five text columns after x0, and the separators, in list coordinates.
    static constexpr int kTextX[5] = {50, 179, 292, 422, 552};
    static constexpr int kSeparatorX[5] = {47, 176, 289, 419, 549};

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace veltra::hist
