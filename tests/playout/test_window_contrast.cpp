// What an operator reads: every text of the on-air window stands out from what is behind it by a contrast
// of at least 4.5:1, measured on the window's picture (the colour behind each text is the one most of its
// box shows, the text's colour the one that differs most from it), as the relative luminance of sRGB
// colours defines contrast. Disabled controls are left out: their dimness says that they do nothing now.
// Measured twice: on the picture the window renders of itself, and on the X screen (a virtual X server,
// read from its root window with `xwd -root`), where the window is what the screen shows of it.
#include "desktop/screencolormap.h"
#include "desktop/xscreen.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>

namespace veltra::playout::test {
namespace {

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in `box` of the picture: its most common colour against the colour farthest
// from it.
double textContrast(const QImage& shot, const QRect& box) {
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb behind = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            behind = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(behind, it.key()));
    return best;
}

QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull() ? l->text() : QString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

// Every enabled, visible text of the window shown by `form`, measured on `shot`, where the window's top
// left corner is at `origin`. Returns how many were measured.
int expectTextsRead(Tmainform& form, const QImage& shot, const QPoint& origin) {
    int measured = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        const QString text = textOf(w).trimmed();
        if (text.isEmpty() || !w->isVisibleTo(&form) || !w->isEnabled()) continue;
        // Inside its frame: a frame's line is no text.
        const int inset = w->width() > 12 ? 2 : 0; // a narrow label (a colon) is all text
        const QRect inForm = QRect(w->mapTo(&form, QPoint(0, 0)), w->size()).adjusted(inset, 2, -inset, -2);
        const QRect box = inForm.translated(origin) & shot.rect();
        // A part hidden by another widget is not what the operator reads here.
        if (box.isEmpty() || form.childAt(box.center() - origin) != w) continue;
        ++measured;
        EXPECT_GE(textContrast(shot, box), 4.5)
            << "\"" << text.toStdString() << "\" (" << w->objectName().toStdString() << ") at "
            << box.x() << "," << box.y();
    }
    return measured;
}

TEST(Contrast, EveryTextOfTheWindowReadsAtFourAndAHalfToOne) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    s.run(3000);
    form.resize(form.size());
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.devicePixelRatio(), 1.0);
    EXPECT_GT(expectTextsRead(form, shot, QPoint(0, 0)), 20);
}

// The same texts as the X screen shows them. The test runs itself again as a child on a virtual X server
// (the tests' own application is on the offscreen platform); the child shows the window there, reads the
// root window and measures each text where the window stands on the screen.
constexpr char kOnScreen[] = "VELTRA_CONTRAST_ON_SCREEN";

TEST(Contrast, EveryTextReadsAtFourAndAHalfToOneOnTheXScreen) {
    if (qEnvironmentVariableIsSet(kOnScreen)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        desktop::useScreenColormap(*qApp); // as the program does
        WindowStation s;
        s.standard();
        Tmainform& form = s.open(at(10, 1));
        s.run(3000);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Painted and flushed to the server before the screen is read.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QTest::qWait(25);
        }
        QProcess xwd;
        xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        ASSERT_TRUE(xwd.waitForFinished(20000));
        const QImage shot =
            veltra::test::readXwd(xwd.readAllStandardOutput()).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull()) << "xwd -root gave no picture";
        const QString folder =
            QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/test-screens");
        QDir().mkpath(folder);
        shot.save(folder + QStringLiteral("/contrast-playout.png"));
        EXPECT_GT(expectTextsRead(form, shot, form.mapToGlobal(QPoint(0, 0))), 20);
        return;
    }
    if (const QStringList missing = veltra::test::missingScreenTools(false); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(QLatin1Char(' ')).toStdString();
    veltra::test::XScreen screen(false);
    ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
    QProcess child;
    QProcessEnvironment env = screen.environment();
    env.insert(QString::fromLatin1(kOnScreen), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Contrast.EveryTextReadsAtFourAndAHalfToOneOnTheXScreen")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(180000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
} // namespace veltra::playout::test
