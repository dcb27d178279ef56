// The window frame the programs share: a main window of 800 x 600 without the desktop's frame, kept above
// other windows and centred on the screen, with the program's name in large white italics with a shadow at
// its top left, and the flat tool buttons of its panels.
//
// Thread: GUI thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QColor;
class QDialog;
class QSize;
class QLabel;
class QToolButton;
class QWidget;

namespace veltra::ui {

// Gives `window` its caption, no desktop frame, a place above other windows and the size 800 x 600.
void frameMainWindow(QWidget* window, const QString& caption);

// Fills `window` with a vertical gradient from `top` to `bottom` (the window's background, painted by its
// paintEvent).
void paintGradient(QWidget* window, const QColor& top, const QColor& bottom);

// Makes `dialog` a modal dialog named `name` with its caption and fixed size.
void modalDialog(QDialog* dialog, const QString& name, const QString& caption, const QSize& size);

// Moves `window` to the centre of the primary screen's free area (nothing without a screen).
void centreOnScreen(QWidget* window);

// The program's name at `at`: DejaVu Sans, 27 pixels, bold italic, white with a black shadow.
QLabel* bigTitle(QWidget* parent, const QString& text, const QPoint& at);

// A tool button named `name` with its text, hint and geometry, which never takes the keyboard focus (the
// keys stay with the window's lists and fields).
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const QRect& geometry);

} // namespace veltra::ui
