/*
 * Installs an application-wide event filter that, on X11, switches each created top-level window
 * on the first screen's root visual to that screen's default colormap as the window is shown.
 */
#include "desktop/screencolormap.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace veltra::desktop {

namespace {

class ColormapFilter final : public QObject {
  public:
    ColormapFilter(xcb_connection_t* connection, QObject* parent) : QObject(parent), m_connection(connection) {
        // Only the first screen of the connection's setup is read; when none is found the colormap
        // stays 0 and the filter does nothing.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen) {
            m_rootVisual = screen->root_visual;
            m_colormap = screen->default_colormap;
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show comes after the native window is made and before it is mapped.
        if (event->type() != QEvent::Show || !m_colormap) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // The created-state test comes before winId, which would otherwise make a native window.
        if (!widget || !widget->isWindow() || !widget->testAttribute(Qt::WA_WState_Created)) return false;
        const auto window = static_cast<xcb_window_t>(widget->winId());
        if (window == 0) return false;
        // A blocking round trip to the server; xcb allocates the reply with malloc, and it is
        // freed below.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        if (!attributes) return false;
        if (attributes->visual == m_rootVisual && attributes->colormap != m_colormap) {
            const uint32_t colormap = m_colormap;
            xcb_change_window_attributes(m_connection, window, XCB_CW_COLORMAP, &colormap);
            xcb_flush(m_connection);
        }
        std::free(attributes);
        // Always false, so the Show event still reaches the widget.
        return false;
    }

  private:
    xcb_connection_t* m_connection;
    xcb_visualid_t m_rootVisual = 0;
    xcb_colormap_t m_colormap = 0;
};

} // namespace

void useScreenColormap(QApplication& app) {
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    app.installEventFilter(new ColormapFilter(x11->connection(), &app));
}

} // namespace veltra::desktop
