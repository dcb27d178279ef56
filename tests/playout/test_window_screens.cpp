// The window as the operator sees it, grabbed in its states (music on the air, a break loaded in manual
// mode, the large banner, a jingle playing, a fault on the message line) and every dialog, saved as PNG pictures under the build
// folder (playout-screens/) and checked where a fault would show: the list on the air is red, the banner
// shows the commercials-time picture, the playing jingle's title is red.
#include "playout/window/extmix.h"
#include "playout/window/infodialogs.h"
#include "playout/window/jinglepanel.h"
#include "playout/window/producers.h"
#include "playout/window/settingsdialogs.h"
#include "windowfixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace veltra::playout::test {
namespace {

QString screens() {
    const QString dir = QStringLiteral(VELTRA_TEST_BIN "/playout-screens");
    QDir().mkpath(dir);
    return dir;
}

QImage save(QWidget& w, const char* name) {
    const QPixmap p = w.grab();
    EXPECT_TRUE(p.save(screens() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")))
        << name;
    return p.toImage();
}

// The colour at a point of a child, in the grabbed picture of the window.
QColor colourAt(const QImage& shot, QWidget& form, const char* childName, QPoint p) {
    auto* c = form.findChild<QWidget*>(QString::fromLatin1(childName));
    if (!c) return {};
    const QPoint q = c->mapTo(&form, p) * shot.devicePixelRatio();
    return shot.pixelColor(q);
}

TEST(Screens, MainWindowStatesAndDialogs) {
    WindowStation s;
    s.standard();
    veltra::test::writeAll(s.installation.iniPath(), "[Program Settings]\r\nmanual spot=0\r\n");
    Tmainform& form = s.open(at(10, 1));
    form.setOutputNote(
        QStringLiteral("No sound server answers: playout runs on the null output and nothing is heard."));
    s.run(3000);

    // Music on the air: MB red, SB blue.
    QImage shot = save(form, "1-music");
    EXPECT_EQ(colourAt(shot, form, "MB", {280, 120}), winColour(kMarkColour));
    EXPECT_EQ(colourAt(shot, form, "SB", {280, 120}), winColour(kListColour));

    // A jingle: its title red (on the page of the jingles list).
    form.jinglePanel().showAutoPage(false);
    s.form->FormKeyDown(Qt::Key_1, Qt::KeypadModifier);
    s.run(1000);
    shot = save(form, "2-jingle");
    EXPECT_EQ(colourAt(shot, form, "Edit1", {130, 8}), winColour(kMarkColour));
    EXPECT_EQ(colourAt(shot, form, "Edit2", {130, 8}), winColour(kListColour));

    // A fault on the message line, in its warning colour, also over the large banner.
    s.engine().onError(QStringLiteral("MUSICroot failed: the audio file cannot be read"));
    shot = save(form, "2b-fault");
    EXPECT_EQ(colourAt(shot, form, "messageLine", {392, 6}), QColor(0xff, 0xc0, 0x00));

    // The large banner.
    form.eClick();
    shot = save(form, "3-large-banner");
    EXPECT_TRUE(form.findChild<QWidget*>(QStringLiteral("Panel3"))->isHidden());
    EXPECT_EQ(colourAt(shot, form, "messageLine", {392, 6}), QColor(0xff, 0xc0, 0x00));
    form.eClick();

    // The break of 10:05 loaded in manual mode: the commercials-time picture, the release button on.
    form.FormKeyDown(Qt::Key_F11, Qt::NoModifier);
    s.run(4 * 60 * 1000);
    ASSERT_TRUE(s.engine().spots().loaded());
    shot = save(form, "4-manual-break");
    auto* ima = form.findChild<QLabel*>(QStringLiteral("ima"));
    EXPECT_EQ(ima->pixmap().toImage(), bannerPicture(1, s.engine().settings.spotTime).toImage());
    EXPECT_TRUE(form.findChild<QWidget*>(QStringLiteral("SBu"))->isEnabled());

    // Every dialog.
    const std::pair<QWidget*, const char*> dialogs[] = {
        {&form.settingsDialog(), "5-settings"},   {&form.timerDialog(), "6-timer"},
        {&form.cardDialog(), "7-sound-card"},     {&form.liveDialog(), "8-live-input"},
        {&form.producersDialog(), "9-producers"}, {&form.aboutBox(), "10-about"},
        {&form.onlineHelp(), "11-help"}};
    form.producersDialog().reload(form.producerId());
    for (const auto& [dialog, name] : dialogs) {
        dialog->show();
        const QImage d = save(*dialog, name);
        EXPECT_GT(d.width(), 100) << name;
        dialog->hide();
    }
}

} // namespace
} // namespace veltra::playout::test
