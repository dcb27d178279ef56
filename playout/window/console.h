// The on-air console `Panel5`: the music list `MB` and the commercials list `SB` (owner-drawn rows of
// title, artist or customer, and kind), their headers with the switch pairs `Mon`/`Moff`,
// `AUTOplay`/`MANUALplay`, `son`/`soff` and the mix button `SpeedButton7`, and the LED strip `MMPanel2`:
// the clock `l1` `l2` `l3` with the blinking colon `Shape1` `Shape2`, the date `today`, the lights `led`,
// `rled`, `yled` and the countdown `mm1` `SS1`. It shows what it is given and reports clicks.
// Thread: GUI thread.
#pragma once

#include "playout/window/looks.h"

#include <QListWidget>
#include <QWidget>
#include <functional>

class QLabel;

namespace veltra::playout {

// One of the lights `led`, `rled`, `yled`: a round lamp in its colour when on, dark when off. It paints
// itself, so that a blink costs a repaint of 14 x 14 pixels and nothing else.
class Lamp final : public QWidget {
    Q_OBJECT
  public:
    Lamp(const QColor& colour, QWidget* parent);
    void setOn(bool on);
    bool isOn() const { return m_on; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_colour;
    bool m_on = false;
};

// MB and SB: one row per slot, 16 pixels high, three columns at 0, 140 and 235.
class PlayList final : public QListWidget {
    Q_OBJECT
  public:
    explicit PlayList(const char* name, QWidget* parent);
    void setLines(const QStringList& lines); // the display lines (56 characters)
    void setSelectedRow(int row);            // -1: none
    void setMarked(bool red);
    bool marked() const { return m_marked; }
    QStringList lines() const { return m_lines; }

  private:
    QStringList m_lines;
    bool m_marked = false;
};

struct ConsoleState {
    QStringList MB, SB;
    int MBselected = -1, SBselected = -1;
    int mark = 0; // 3 MB red, 4 SB red
    bool Moff = false, MANUALplay = false, soff = false;
    int hour = 0, minute = 0, second = 0;
    bool colon = true;
    QString today;
    bool led = false, rled = false, yled = false;
    int mm1 = 0, SS1 = 0;
};

class Console final : public QWidget {
    Q_OBJECT
  public:
    explicit Console(QWidget* parent);
    void display(const ConsoleState& s);

    std::function<void(int row)> MBClick, SBClick;
    std::function<void()> SpeedButton7Click, MoffClick, sonClick, AUTOplayClick, l2Click, todayClick;
    // The headers of the playing lists: today's music (`Panel17`) or commercials (`Panel18`) program in the editor.
    std::function<void()> Panel17Click, Panel18Click;

    PlayList* MB() const { return m_MB; }
    PlayList* SB() const { return m_SB; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Lamp* led(const char* name, const QString& hint, const QRect& r, const QColor& colour);

    PlayList* m_MB = nullptr;
    PlayList* m_SB = nullptr;
    SwitchPair m_music, m_auto, m_spots;
    QLabel *m_Panel17 = nullptr, *m_Panel18 = nullptr;
    QLabel *m_l1 = nullptr, *m_l2 = nullptr, *m_l3 = nullptr, *m_today = nullptr;
    QWidget *m_Shape1 = nullptr, *m_Shape2 = nullptr;
    Lamp *m_led = nullptr, *m_rled = nullptr, *m_yled = nullptr;
    QLabel *m_mm1 = nullptr, *m_SS1 = nullptr;
};

} // namespace veltra::playout
