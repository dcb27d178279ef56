// A real X screen for the desktop tests: a virtual X server (Xvfb) of its own, with or without a window
// manager (openbox), the screen read from the root window with `xwd -root` (what a person sees, not what
// a program renders for itself), and the operator's keys and clicks sent with xdotool.
// Thread: the test's.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

namespace veltra::test {

// Waits, a poll at a time, until done() holds or `limitMs` has passed; the caller asserts on the state.
inline bool pollUntil(const std::function<bool()>& done, int limitMs = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QThread::msleep(100);
    }
    return true;
}

// Reads an XWD file (X Window Dump, as `xwd` writes it): the header's fields are 32-bit big-endian, the
// pixels as the header says (Xvfb's TrueColor screens: 32 bits a pixel, masks for red, green and blue).
inline QImage readXwd(const QByteArray& bytes) {
    const auto field = [&bytes](int index) -> quint32 {
        const int at = index * 4;
        if (at + 4 > bytes.size()) return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    };
    const quint32 headerSize = field(0), version = field(1), width = field(4), height = field(5),
                  byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14),
                  greenMask = field(15), blueMask = field(16), colours = field(19);
    if (version != 7 || bitsPerPixel != 32 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return {};
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    if (pixels + qint64(bytesPerLine) * height > bytes.size()) return {};
    const auto shiftOf = [](quint32 mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shiftOf(redMask), gs = shiftOf(greenMask), bs = shiftOf(blueMask);
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const unsigned char*>(bytes.constData() + pixels + qint64(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const unsigned char* p = row + x * 4;
            const quint32 v = byteOrder == 0
                                  ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                                  : quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24;
            out[x] = qRgb(int((v & redMask) >> rs), int((v & greenMask) >> gs), int((v & blueMask) >> bs));
        }
    }
    return image;
}

// What a rectangle of the screen holds: how much of it is black and how many colours it has.
struct Patch {
    double blackShare = 1; // of the pixels, those darker than 8 in every channel
    int colours = 0;       // distinct colours (up to 64 counted)
};

inline Patch patchOf(const QImage& screen, const QRect& area) {
    Patch p;
    const QRect r = area & screen.rect();
    if (r.isEmpty()) return p;
    qint64 black = 0;
    QList<QRgb> seen;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = screen.pixel(x, y);
            if (qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8) ++black;
            if (seen.size() < 64 && !seen.contains(c)) seen.append(c);
        }
    p.blackShare = double(black) / double(qint64(r.width()) * r.height());
    p.colours = int(seen.size());
    return p;
}

// The share of pixels of `area` that differ between two screens.
inline double changedShare(const QImage& a, const QImage& b, const QRect& area) {
    const QRect r = area & a.rect() & b.rect();
    if (r.isEmpty()) return 0;
    qint64 changed = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
    return double(changed) / double(qint64(r.width()) * r.height());
}

class XScreen {
  public:
    // A virtual X server of 1024x768 (a common studio screen); with a window manager when `manager`.
    explicit XScreen(bool manager) {
        m_server.setProgram(QStringLiteral("Xvfb"));
        // -displayfd: the server picks a free display number and writes it to the descriptor (stdout).
        // -noreset: without a window manager the server would reset when the last program closes, and the
        // next program to connect during the reset would be refused.
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                               QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.start();
        if (!m_server.waitForStarted(10000)) return;
        QByteArray number;
        pollUntil(
            [&] {
                m_server.waitForReadyRead(100);
                number += m_server.readAllStandardOutput();
                return number.contains('\n');
            },
            20000);
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        if (!number.contains('\n')) m_display.clear();
        if (!m_display.isEmpty() && manager) {
            m_manager.setProcessEnvironment(environment());
            m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            m_manager.waitForStarted(10000);
            // openbox takes the screen when it owns the window manager selection of screen 0.
            pollUntil([this] { return run(QStringLiteral("xprop"), {QStringLiteral("-root"),
                                                                   QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                          .contains("window id"); });
        }
    }
    ~XScreen() {
        for (QProcess* p : {&m_manager, &m_server})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
    }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool ready() const { return !m_display.isEmpty(); }
    const QString& display() const { return m_display; }

    // The environment of a program on this screen: the xcb platform, not the tests' offscreen one.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // A tool run on this screen; its standard output.
    QByteArray run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput();
    }

    // The screen as a person sees it.
    QImage grab() const {
        return readXwd(run(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")}));
    }

    // The visible window whose title is `title`: its id, 0 when there is none.
    // Qt adds the application's display name after a dash ("Settings — VELTRA"), the help window its
    // page after a colon; either may follow.
    qulonglong window(const QString& title) const {
        QString pattern = QStringLiteral("^");
        for (const QChar c : title) {
            if (QStringLiteral(".[]()*+?{}|^$\\").contains(c)) pattern += QLatin1Char('\\');
            pattern += c;
        }
        pattern += QStringLiteral("($| |:)");
        const QByteArray out = run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), pattern});
        // xdotool matches without regard to case ("HISTORY" would find "History"): the names are compared
        // here as they are.
        const QRegularExpression exact(pattern);
        for (const QByteArray& id : out.split('\n')) {
            if (id.trimmed().isEmpty()) continue;
            const QString name = QString::fromUtf8(
                run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())})
                    .trimmed());
            if (exact.match(name).hasMatch()) return id.trimmed().toULongLong();
        }
        return 0;
    }
    bool waitForWindow(const QString& title, int limitMs = 20000) const {
        return pollUntil([&] { return window(title) != 0; }, limitMs);
    }
    bool waitForNoWindow(const QString& title, int limitMs = 20000) const {
        return pollUntil([&] { return window(title) == 0; }, limitMs);
    }

    // A window's inside on the screen (without the manager's frame).
    QRect geometry(qulonglong id) const {
        const QByteArray out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> kv = line.split(':');
            if (kv.size() != 2) continue;
            const QByteArray name = kv[0].trimmed();
            const int v = kv[1].trimmed().toInt();
            if (name == "Absolute upper-left X") x = v;
            if (name == "Absolute upper-left Y") y = v;
            if (name == "Width") w = v;
            if (name == "Height") h = v;
        }
        return QRect(x, y, w, h);
    }

    // A key as the operator presses it (an X key name: "F2", "Escape", "Return"), to the focused window;
    // several keys one after the other when separated by spaces ("w a v Return").
    void key(const QString& name) const {
        run(QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key")} + name.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    // A click of the left button at a point of the screen.
    void click(const QPoint& at) const {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

  private:
    QProcess m_server, m_manager;
    QString m_display;
};

// The tools the screen needs, found on the PATH; empty when all are there.
inline QStringList missingScreenTools(bool manager) {
    QStringList missing;
    QStringList tools{QStringLiteral("Xvfb"), QStringLiteral("xwd"), QStringLiteral("xdotool"),
                      QStringLiteral("xprop"), QStringLiteral("xwininfo")};
    if (manager) tools << QStringLiteral("openbox");
    for (const QString& t : tools)
        if (QStandardPaths::findExecutable(t).isEmpty()) missing << t;
    return missing;
}

} // namespace veltra::test
