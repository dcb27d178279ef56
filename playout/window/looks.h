// The looks the playout windows share: the system's colours (Windows colour values converted in one
// place), the fonts, pictures drawn from text when a picture file is missing, the pairs of switch buttons
// of which exactly one is shown, and the two-digit spin fields of hours and minutes.
// Thread: GUI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSpinBox>
#include <QString>
#include <QToolButton>

namespace veltra::playout {

inline constexpr quint32 kListColour = 11110968; // the lists' dark blue
inline constexpr quint32 kMarkColour = 255;      // red: the list on the air
inline constexpr quint32 kSilver = 12632256;

// A Windows colour value (blue, green, red bytes from high to low) as a QColor.
QColor winColour(quint32 bgr);

// DejaVu Sans at a pixel size.
QFont uiFont(int pixelSize, bool bold = false);

// A picture from a file; when the file is missing or unreadable, `fallback` written on a plain picture
// of the given size. `error` (when given) receives why the file could not be used.
QPixmap pictureOrText(const QString& path, const QString& fallback, QSize size, QString* error = nullptr);

// A flat button with a text and a hint, used for the switch pairs and the tool buttons.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const QRect& geometry);

// Two buttons at one place of which exactly one is shown; the shown one states the mode.
struct SwitchPair {
    QToolButton* first = nullptr;  // shown when the state is true
    QToolButton* second = nullptr; // shown when the state is false
    void show(bool firstShown) const;
    bool firstShown() const;
};
SwitchPair switchPair(QWidget* parent, const char* firstName, const QString& firstText,
                      const QString& firstHint, const char* secondName, const QString& secondText,
                      const QString& secondHint, const QRect& geometry);

// The colours of a switch of the console, chosen to read across the studio: a state that keeps the
// station running by itself (music on, commercials on, automatic commercials) on green, a state that
// needs the operator's eye (music off, commercials off, manual commercials) on the warning amber of the
// message line.
enum class SwitchLook { Running, Warning };
QColor switchBackground(SwitchLook look);
QColor switchTextColour(SwitchLook look);
void setSwitchLook(QToolButton* button, SwitchLook look);

// A spin field of an hour (0...23) or a minute (0...59) shown with two digits whose arrows wrap round:
// its range runs one beyond each end, and a value beyond an end becomes the other end at once.
class TwoDigitSpin : public QSpinBox {
    Q_OBJECT
  public:
    TwoDigitSpin(int low, int high, QWidget* parent = nullptr);
    QString twoDigits() const;              // the two-digit text shown
    void setTwoDigits(const QString& text); // a text that is no number gives the low end

  protected:
    QString textFromValue(int value) const override;

  private:
    int m_low, m_high;
};

} // namespace veltra::playout
