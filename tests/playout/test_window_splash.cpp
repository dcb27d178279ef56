// The start-up splash is shown while the main window is made and closes as soon as the main window is
// shown, so it does not stay mapped behind it for the whole run.
#include "playout/window/splash.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace veltra::playout {
namespace {

TEST(Splash, ClosesWhenTheMainWindowShows) {
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "main window shown before" : "main window shown after");
        Splash splash;
        splash.showNow();
        EXPECT_TRUE(splash.isVisible());
        QWidget mainWindow;
        if (shownFirst) mainWindow.show();
        splash.closeWhenShown(&mainWindow);
        if (!shownFirst) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(splash.isVisible()); // still making the main window
            mainWindow.show();
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(splash.isVisible());
        EXPECT_TRUE(mainWindow.isVisible());
        // Hiding and showing the main window again (minimise and restore) brings nothing back.
        mainWindow.hide();
        mainWindow.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(splash.isVisible());
    }
}

} // namespace
} // namespace veltra::playout
