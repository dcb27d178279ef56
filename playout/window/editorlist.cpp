#include "playout/window/editorlist.h"

#include "playout/editor/programmodel.h"
#include "playout/window/looks.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace veltra::playout {

namespace {

constexpr quint32 kTotalBackground = 9618472;
constexpr int kLineHeight = 13;
// The list's columns: x of each piece and of the silver lines between them. The zone column is a little
// wider than the classic 31 pixels so that "00:00" in the bold face fits it.
constexpr int kZoneX = 1, kTitleX = 41, kArtistX = 198, kKindX = 298, kMarkX = 349;
constexpr int kLines[] = {38, 195, 294};
constexpr int kMarkLine = 346;

// The lines of `lista` drawn in their columns: the zone in yellow, title, artist or customer and kind in
// white, the next-rule mark in yellow, silver lines between the columns; a total line as its text on
// green.
class ListaDelegate final : public QStyledItemDelegate {
  public:
    ListaDelegate(const editor::ProgramModel& model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {397, kLineHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QColor background = option.widget ? option.widget->palette().color(QPalette::Base) : Qt::darkBlue;
        p->save();
        p->fillRect(r, selected ? option.palette.color(QPalette::Highlight) : background);
        p->setFont(option.font);
        const int row = index.row();
        const QList<editor::EditorLine>& lines = m_model.lista();
        if (row < 0 || row >= lines.size()) {
            p->restore();
            return;
        }
        const editor::EditorLine& line = lines[row];
        const QFontMetrics fm(option.font);
        const int baseline = r.top() + (kLineHeight + fm.ascent() - fm.descent()) / 2;
        const auto text = [&](int x, const QString& s, const QColor& c) {
            p->setPen(c);
            p->drawText(r.left() + x, baseline, s);
        };
        if (line.total) {
            // the whole line on green (its text is spaces up to the time), the block's time at its right end
            p->fillRect(r, winColour(kTotalBackground));
            p->setPen(Qt::white);
            p->drawText(r.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, line.totalTime);
            p->restore();
            return;
        }
        const QColor yellow(255, 255, 0);
        const bool music = m_model.kind() == DayKind::Music;
        text(kZoneX, line.zone, yellow);
        // each piece cut at its column's edge so that a long title never runs under the next column; a
        // text a little too wide for it (a customer's whole name) is narrowed to fit, down to kNarrowest
        const auto clipped = [&](int x, int right, const QString& s, const QColor& c) {
            p->save();
            p->setClipRect(QRect(r.left() + x, r.top(), right - x, kLineHeight));
            const QString t = s.trimmed();
            const qreal width = fm.horizontalAdvance(t), room = right - x - 2;
            if (width > room) {
                p->translate(r.left() + x, baseline);
                p->scale(std::max(kNarrowest, room / width), 1.0);
                p->setPen(c);
                p->drawText(0, 0, t);
            } else {
                text(x, t, c);
            }
            p->restore();
        };
        clipped(kTitleX, kLines[1] - 1, line.wholeTitle, Qt::white);
        clipped(kArtistX, kLines[2] - 1, line.wholeArtist, Qt::white);
        clipped(kKindX, music ? kMarkLine - 1 : r.width(), line.kind, Qt::white);
        if (music) text(kMarkX, line.mark, yellow);
        p->setPen(winColour(kSilver));
        for (int x : kLines)
            p->drawLine(r.left() + x, r.top(), r.left() + x, r.top() + kLineHeight);
        if (music) p->drawLine(r.left() + kMarkLine, r.top(), r.left() + kMarkLine, r.top() + kLineHeight);
        p->restore();
    }

    // A track line's hint: its whole title and artist or customer (the column may show only their
    // beginnings), then the list's own hint.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QList<editor::EditorLine>& lines = m_model.lista();
        if (!event || !view || index.row() < 0 || index.row() >= lines.size() || lines[index.row()].total)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const editor::EditorLine& line = lines[index.row()];
        QToolTip::showText(event->globalPos(),
                           line.wholeTitle + QLatin1Char('\n') + line.wholeArtist + QStringLiteral("\n\n") +
                               view->toolTip(),
                           view->viewport());
        return true;
    }

  private:
    static constexpr qreal kNarrowest = 0.72;
    const editor::ProgramModel& m_model;
};

} // namespace

QStyledItemDelegate* makeListaDelegate(const editor::ProgramModel& model, QObject* parent) {
    return new ListaDelegate(model, parent);
}

} // namespace veltra::playout
