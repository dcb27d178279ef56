/*
 * Paints each row of the list from the row's own text line: fixed slices of that line, given by
 * the RowColumn start and width, become the time and the five text columns. The time comes first
 * on the list colour, the rest of the row is filled in the colour that rowColour gives for the
 * row's kind, and silver separators are drawn last. sizeHint pins every row to kRowHeight.
 */
#include "history/window/rowdelegate.h"

#include "history/model/historytexts.h"

#include <QPainter>

namespace veltra::hist {

namespace {
// The colour constants carry no alpha, so it is forced opaque: 0x123456 becomes 0xFF123456.
QColor colour(quint32 rgb) {
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}
} // namespace

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    const QString line = index.data(Qt::DisplayRole).toString();
    const QRect r = option.rect;
    const int x0 = r.left() + 1;
    const int y = r.top();
    painter->save();
    painter->setFont(option.font);

    const bool selected = option.state & QStyle::State_Selected;
    // Only the time cell keeps this fill; the kind colour painted below covers everything from the
    // first text column to the right edge.
    painter->fillRect(r, selected ? option.palette.highlight().color() : colour(kListColour));

    const auto text = [&](int x, int right, RowColumn column) {
        const QRect box(x, y, right - x, r.height());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          line.mid(column.start, column.width));
    };
    painter->setPen(colour(kTimeColour));
    // The time cell stops 3 pixels before the first text column: with r.left() at 0, x0 is 1 and
    // the time runs from 1 to 48.
    text(x0, x0 + kTextX[0] - 3, kRowTime);

    // The width is chosen so the fill reaches r.right() inclusive: with r.left() at 0 it starts at
    // 51 and is r.right() minus 50 wide.
    painter->fillRect(QRect(x0 + kTextX[0], y, r.right() - x0 - kTextX[0] + 1, r.height()),
                      colour(rowColour(rowKind(line))));

    painter->setPen(colour(kTextColour));
    const RowColumn columns[5] = {kRowTitle, kRowArtist, kRowDiskos, kRowStixoyrgos, kRowSynueths};
    for (int c = 0; c < 5; ++c) {
        // Each column ends at the next separator, and the last one runs to the row's right edge.
        // Column 0, for example, runs from x0 + 179 minus 129, that is from 51, to r.left() + 176.
        const int right = c < 4 ? r.left() + kSeparatorX[c + 1] : r.right();
        text(x0 + kTextX[c], right, columns[c]);
    }

    painter->setPen(colour(kSeparatorColour));
    // Separators are exactly kRowHeight tall, the same height that sizeHint reports.
    for (int x : kSeparatorX)
        painter->drawLine(r.left() + x, y, r.left() + x, y + kRowHeight);
    painter->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

} // namespace veltra::hist
