/*
 * Shows a borderless 360 by 160 name picture, centred, and closes it once the main window is
 * shown, by watching that window's events. Closing it does not count toward quitting the
 * application.
 */
#include "playout/window/splash.h"

#include "playout/window/looks.h"
#include "ui/frame.h"

#include <QCoreApplication>
#include <QEvent>

namespace veltra::playout {

Splash::Splash() : QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splash"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setPixmap(pictureOrText({}, QStringLiteral("VELTRA"), QSize(360, 160)));
    setFixedSize(360, 160);
    ui::centreOnScreen(this);
}

void Splash::showNow() {
    show();
    repaint();
    // Lets the splash appear before the caller's long construction holds up the event loop.
    QCoreApplication::processEvents();
}

void Splash::closeWhenShown(QWidget* mainWindow) {
    // Only one window is watched at a time.
    if (m_mainWindow) m_mainWindow->removeEventFilter(this);
    m_mainWindow = mainWindow;
    if (mainWindow->isVisible()) {
        close();
        return;
    }
    mainWindow->installEventFilter(this);
}

bool Splash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_mainWindow && event->type() == QEvent::Show) {
        m_mainWindow->removeEventFilter(this);
        m_mainWindow = nullptr;
        close();
    }
    // The event is passed on, so the main window still handles its own show.
    return QLabel::eventFilter(watched, event);
}

} // namespace veltra::playout
