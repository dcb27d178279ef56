/*
 * Shows the latest fault in a word-wrapped, warning-coloured label with its time and a count of
 * earlier unacknowledged faults. A left click hides it and resets the count. shownChanged is
 * emitted only when visibility to the parent actually flips.
 */
#include "playout/window/messageline.h"

#include "playout/window/looks.h"

#include <QMouseEvent>

namespace veltra::playout {

MessageLine::MessageLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("messageLine"));
    setWordWrap(true);
    setFocusPolicy(Qt::NoFocus); // the keys stay with the window's key handler
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(11, true));
    setToolTip(QStringLiteral("Click when read. Every fault is also kept in errors.log"));
    // Set once: the line's looks never change while it is shown.
    setStyleSheet(QStringLiteral("QLabel#messageLine { background: #ffc000; color: black; "
                                 "border: 2px solid #c00000; padding: 1px 4px; }"));
    hide();
}

void MessageLine::report(const QDateTime& at, const QString& text) {
    ++m_count;
    QString shown = at.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
    // The count includes this fault, so the suffix tells of the earlier ones: a third report
    // before any click reads "(2 more since the last click, in errors.log)".
    if (m_count > 1)
        shown += QStringLiteral("  (%1 more since the last click, in errors.log)").arg(m_count - 1);
    setText(shown);
    // Read before show(), so repeated reports while shown emit nothing.
    const bool was = isVisibleTo(parentWidget());
    show();
    raise();
    if (!was) emit shownChanged(true);
}

void MessageLine::acknowledge() {
    m_count = 0;
    const bool was = isVisibleTo(parentWidget());
    hide();
    clear();
    if (was) emit shownChanged(false);
}

void MessageLine::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) acknowledge();
    event->accept();
}

} // namespace veltra::playout
