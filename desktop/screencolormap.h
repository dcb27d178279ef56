// Every top-level window of a program on the screen's own colormap.
//
// On X11, Qt gives each top-level window a private colormap of its own. On a TrueColor screen that
// changes no pixel, but a reader of the screen that honours colormaps (`xwd -root`, colormap-aware
// screen grabbers and remote-desktop servers) then reads each window apart and composes them itself, and
// a dialog over the main window comes out as a black box for as long as it stays open: what such a reader
// shows is not what the screen holds. A window whose visual is the screen's own is switched to the
// screen's default colormap before it is mapped, so the whole screen reads as one image, as it is
// displayed. Windows of another visual (translucent ones) keep theirs; other platforms are untouched.
//
// Thread: GUI thread. Call once, after the QApplication is made.
#pragma once

class QApplication;

namespace veltra::desktop {

void useScreenColormap(QApplication& app);

} // namespace veltra::desktop
