// The console's switches as the operator sees them across the room: each state of `Mon`/`Moff`,
// `AUTOplay`/`MANUALplay` and `son`/`soff` keeps its caption and fills its button with its own colour,
// green while the station runs by itself and the warning amber when music or commercials are off or the
// commercials wait for the operator. Each state is grabbed to a PNG under the build folder
// (playout-screens/) and the colour is read from the picture.
#include "windowfixture.h"

#include <QDir>
#include <QToolButton>

namespace veltra::playout::test {
namespace {

// The share of the button's pixels, in the grabbed window, that have exactly this colour.
double shareOf(const QImage& shot, QWidget& form, QWidget& button, const QColor& colour) {
    const QRect r(button.mapTo(&form, QPoint(0, 0)) * shot.devicePixelRatio(),
                  button.size() * shot.devicePixelRatio());
    int same = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            same += shot.pixelColor(x, y) == colour;
    return double(same) / double(r.width() * r.height());
}

TEST(Switches, EachStateHasItsCaptionAndAColourThatReadsAcrossTheRoom) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    s.run(1000);
    const QString dir = QStringLiteral(VELTRA_TEST_BIN "/playout-screens");
    QDir().mkpath(dir);

    struct Switch {
        const char* on;  // the running state's button
        const char* off; // the state that needs the operator
        const char* onCaption;
        const char* offCaption;
        Qt::Key key;
    };
    const Switch switches[] = {
        {"Mon", "Moff", "Music ON", "Music OFF", Qt::Key_F8},
        {"AUTOplay", "MANUALplay", "AUTO", "MANUAL", Qt::Key_F11},
        {"son", "soff", "Spots ON", "Spots OFF", Qt::Key_F12},
    };
    const QColor green = switchBackground(SwitchLook::Running);
    const QColor amber = switchBackground(SwitchLook::Warning);
    // The two colours are far apart, and neither is the console's own background.
    EXPECT_GT(std::abs(green.hue() - amber.hue()), 60);

    for (int round = 0; round < 2; ++round) {
        const bool warning = round == 1;
        if (warning) {
            for (const Switch& sw : switches)
                form.FormKeyDown(sw.key, Qt::NoModifier);
            s.run(100);
        }
        const QImage shot = form.grab().toImage();
        EXPECT_TRUE(shot.save(dir + (warning ? QStringLiteral("/switches-off-manual.png")
                                             : QStringLiteral("/switches-on-auto.png"))));
        for (const Switch& sw : switches) {
            SCOPED_TRACE(warning ? sw.off : sw.on);
            auto* shown = child<QToolButton>(form, warning ? sw.off : sw.on);
            auto* hidden = child<QToolButton>(form, warning ? sw.on : sw.off);
            ASSERT_TRUE(shown && hidden);
            EXPECT_FALSE(shown->isHidden());
            EXPECT_TRUE(hidden->isHidden());
            EXPECT_EQ(shown->text(), QString::fromLatin1(warning ? sw.offCaption : sw.onCaption));
            // Most of the button is its state's colour; none of it is the other state's.
            EXPECT_GT(shareOf(shot, form, *shown, warning ? amber : green), 0.5);
            EXPECT_EQ(shareOf(shot, form, *shown, warning ? green : amber), 0.0);
        }
    }
}

} // namespace
} // namespace veltra::playout::test
