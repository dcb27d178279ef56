/*
 * Helpers that give the programs' windows their shared look: a frameless, always-on-top main
 * window of fixed size, a vertical gradient background, fixed-size modal dialogs, centring on the
 * primary screen, a shadowed title label and focusless tool buttons.
 */
#include "ui/frame.h"

#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

namespace veltra::ui {

void frameMainWindow(QWidget* window, const QString& caption) {
    window->setWindowTitle(caption);
    // On a window that is already visible, setWindowFlags hides it, so this belongs before the
    // first show.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setFixedSize(800, 600);
}

void paintGradient(QWidget* window, const QColor& top, const QColor& bottom) {
    // A QPainter on a widget works only inside its paint event, which is why the caller's
    // paintEvent calls this.
    QPainter p(window);
    QLinearGradient g(0, 0, 0, window->height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(window->rect(), g);
}

void modalDialog(QDialog* dialog, const QString& name, const QString& caption, const QSize& size) {
    dialog->setObjectName(name);
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    dialog->setFixedSize(size);
}

void centreOnScreen(QWidget* window) {
    // Moves the window by the difference of the two centres, so its centre lands on the centre of
    // the free area.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

QLabel* bigTitle(QWidget* parent, const QString& text, const QPoint& at) {
    auto* title = new QLabel(text, parent);
    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(27);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    title->move(at);
    // Called after the font is set, so the label takes the size of the bold italic text.
    title->adjustSize();
    // Parented to the title, so the shadow goes away with it.
    auto* shadow = new QGraphicsDropShadowEffect(title);
    shadow->setOffset(2, 2);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(2);
    title->setGraphicsEffect(shadow);
    return title;
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const QRect& geometry) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace veltra::ui
