// The message line of the playout window: the latest fault the operator must know of while the air goes
// on (a failed step of the tick, plays that could not be logged, settings brought into range at start),
// with the time it happened, in a warning colour over the window. It stays until the operator clicks it;
// nothing stops and no dialog waits for an answer. Faults that came before the latest one and were not
// acknowledged are counted on the line; every one of them is in the installation's error log.
// Thread: GUI thread.
#pragma once

#include <QDateTime>
#include <QLabel>

namespace veltra::playout {

class MessageLine final : public QLabel {
    Q_OBJECT
  public:
    explicit MessageLine(QWidget* parent);

    // Shows a fault with its time (hours, minutes and seconds are shown).
    void report(const QDateTime& at, const QString& text);
    // The operator has read it: the line goes away and the count starts again.
    void acknowledge();
    // Faults shown since the last acknowledgement.
    int unacknowledged() const { return m_count; }

  signals:
    void shownChanged(bool shown); // the line came or went

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int m_count = 0;
};

} // namespace veltra::playout
