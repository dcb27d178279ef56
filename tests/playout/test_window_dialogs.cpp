// The settings dialogs: what Cancel restores and Confirm keeps (also across a dialog opened from the
// Settings dialog), the music timer's wrapping fields, the sound-card dialog's delay and change mark,
// the live-input dialog's search on sixteen volumes.
#include "playout/window/extmix.h"
#include "playout/window/settingsdialogs.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace veltra::playout::test {
namespace {

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        s.standard();
        s.open();
    }
    engine::PlayoutSettings& settings() { return s.engine().settings; }
    WindowStation s;
};

// A modal dialog opened by `open` is answered by `answer` once it shows.
void whileModal(const std::function<void()>& open, const std::function<void(QDialog*)>& answer) {
    QTimer::singleShot(0, [answer] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        answer(d);
    });
    open();
}

TEST_F(Dialogs, SettingsCancelRestoresTheValuesOfItsOpeningEvenAfterTheTimerDialog) {
    TForm1& f = s.form->settingsDialog();
    f.show();
    child<QSpinBox>(f, "mixi")->setValue(8);
    child<QSpinBox>(f, "FDel")->setValue(1);
    child<QSpinBox>(f, "Shma")->setValue(40);
    child<QCheckBox>(f, "MUstop")->setChecked(false);
    child<QSpinBox>(f, "prin")->setValue(4);
    // The timer dialog, opened from Settings, confirmed with a start time.
    whileModal([&] { child<QPushButton>(f, "Button2")->click(); },
               [](QDialog* d) {
                   d->findChild<QCheckBox*>(QStringLiteral("on1"))->setChecked(true);
                   d->findChild<QSpinBox*>(QStringLiteral("on1H"))->setValue(8);
                   d->findChild<QSpinBox*>(QStringLiteral("on1M"))->setValue(30);
                   d->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
               });
    child<QToolButton>(f, "SpeedButton1")->click(); // Cancel and Exit
    EXPECT_EQ(settings().mixi, "5");
    EXPECT_EQ(settings().FDel, "3");
    EXPECT_EQ(settings().Shma, "15");
    EXPECT_TRUE(settings().MUstop);
    EXPECT_EQ(settings().prin, 0);
    // The timer's own Confirm stands.
    EXPECT_TRUE(settings().timer[0].on);
    EXPECT_EQ(settings().timer[0].onHour, "08");
    EXPECT_EQ(settings().timer[0].onMinute, "30");
    // Opened again, the dialog shows the values in force.
    f.show();
    EXPECT_EQ(child<QSpinBox>(f, "mixi")->value(), 5);
    f.cancelClick();
}

TEST_F(Dialogs, SettingsConfirmKeepsTheValues) {
    TForm1& f = s.form->settingsDialog();
    f.show();
    child<QSpinBox>(f, "mixi")->setValue(8);
    child<QSpinBox>(f, "GDel")->setValue(4);
    child<QSpinBox>(f, "MAXsong")->setValue(9);
    child<QCheckBox>(f, "UNDO")->setChecked(false);
    child<QToolButton>(f, "SpeedButton2")->click();
    EXPECT_EQ(settings().mixi, "8");
    EXPECT_EQ(settings().GDel, "4");
    EXPECT_EQ(settings().MAXsong, 9);
    EXPECT_FALSE(settings().UNDO);
}

TEST_F(Dialogs, CancelAfterChoosingANewLogoKeepsTheOldPathAndPicture) {
    const QString logo = s.dir.file(QStringLiteral("mylogo.png"));
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(logo));
    const QString before = settings().logo;
    TForm1& f = s.form->settingsDialog();
    f.show();
    s.prompts.picture = logo;
    f.pictureClick(0);
    EXPECT_EQ(f.picture(0).toImage().pixelColor(5, 5), QColor(Qt::red));
    f.cancelClick();
    EXPECT_EQ(settings().logo, before);
    f.show();
    EXPECT_NE(f.picture(0).toImage().pixelColor(5, 5), QColor(Qt::red));
    f.pictureClick(0);
    f.confirmClick();
    EXPECT_EQ(settings().logo, logo);
    // A picture file that cannot be read is reported.
    f.show();
    s.prompts.picture = s.dir.file(QStringLiteral("missing.bmp"));
    f.pictureClick(1);
    ASSERT_FALSE(s.prompts.told.isEmpty());
    EXPECT_TRUE(s.prompts.told.last().contains(QStringLiteral("missing.bmp")));
    f.cancelClick();
}

TEST_F(Dialogs, TimerFieldsWrapRoundAndCancelPutsTheTextsBack) {
    TForm3& t = s.form->timerDialog();
    t.show();
    struct Case {
        const char* field;
        int from;
        bool up;
        const char* shows;
    };
    for (const Case& c :
         {Case{"on1H", 0, false, "23"}, Case{"on1H", 23, true, "00"}, Case{"off2M", 59, true, "00"},
          Case{"on2M", 0, false, "59"}, Case{"off1H", 9, true, "10"}}) {
        auto* spin = child<TwoDigitSpin>(t, c.field);
        spin->setValue(c.from);
        if (c.up)
            spin->stepUp();
        else
            spin->stepDown();
        EXPECT_EQ(spin->twoDigits(), QString::fromLatin1(c.shows)) << c.field << " from " << c.from;
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.shows));
    }
    child<QCheckBox>(t, "off2")->setChecked(true);
    t.cancelClick();
    EXPECT_EQ(settings().timer[0].onHour, "00");
    EXPECT_EQ(settings().timer[1].offMinute, "00");
    EXPECT_FALSE(settings().timer[1].off);
    t.show();
    child<TwoDigitSpin>(t, "off2M")->setValue(-1); // stepped below 0
    t.confirmClick();
    EXPECT_EQ(settings().timer[1].offMinute, "59");
}

// The sliders reach a new installation's values and both ends of their ranges, and the delay shown is
// what the output asks for them: frames of one buffer times the buffers, at 44.1 kHz, and never less
// than the shortest a device is asked to hold (60 ms).
TEST_F(Dialogs, SoundCardSlidersAtTheirEndsShowTheDelayTheyAsk) {
    TcardSET& card = s.form->cardDialog();
    card.show();
    EXPECT_EQ(child<QSlider>(card, "BUFslide")->value(), 4) << "a new installation's buffers, on the slider";
    EXPECT_EQ(child<QSlider>(card, "SIZEslide")->value(), 3528);
    struct Case {
        int size, buffers;
        const char* delay;
    };
    const Case cases[] = {{3500, 2, "0.06"},   {3500, 3, "0.06"},  {3500, 4, "0.08"},
                          {15000, 70, "5.95"}, {3500, 70, "1.39"}, {15000, 2, "0.17"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        child<QSlider>(card, "SIZEslide")->setValue(c.size);
        child<QSlider>(card, "BUFslide")->setValue(c.buffers);
        EXPECT_EQ(child<QLabel>(card, "BUFsize")->text(), QString::number(c.size));
        EXPECT_EQ(child<QLabel>(card, "BUFnum")->text(), QString::number(c.buffers));
        EXPECT_EQ(child<QLabel>(card, "milis")->text(), c.delay);
    }
    card.cancelClick();
}

TEST_F(Dialogs, SoundCardDelayChangeMarkAndRestartQuestion) {
    TcardSET& card = s.form->cardDialog();
    card.show();
    // A new installation's 4 x 882 frames; the virtual output reports no figure of its own.
    EXPECT_EQ(child<QLabel>(card, "milis")->text(), "0.08");
    EXPECT_EQ(child<QComboBox>(card, "CARD")->count(), 2);   // the default, then the virtual output
    EXPECT_EQ(child<QComboBox>(card, "CARD")->itemText(0), "Virtual output"); // the default's own name
    card.confirmClick();
    EXPECT_EQ(card.result(), TcardSET::Result::Confirmed);

    // Through the Settings dialog: untouched, no question is asked.
    const int bufferBefore = s.engine().gen().bufferSize();
    TForm1& f = s.form->settingsDialog();
    f.show();
    whileModal([&] { f.soundCardClick(); }, [](QDialog* d) { static_cast<TcardSET*>(d)->confirmClick(); });
    EXPECT_TRUE(s.prompts.asked.isEmpty());

    // Moved and confirmed: the question; No leaves the output as it was.
    s.prompts.answers = {false};
    whileModal([&] { f.soundCardClick(); },
               [](QDialog* d) {
                   d->findChild<QSlider*>(QStringLiteral("SIZEslide"))->setValue(10000);
                   d->findChild<QSlider*>(QStringLiteral("BUFslide"))->setValue(20);
                   // 20 x 2500 frames at 44.1 kHz
                   EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("milis"))->text(), "1.13");
                   static_cast<TcardSET*>(d)->confirmClick();
               });
    ASSERT_EQ(s.prompts.asked.size(), 1);
    EXPECT_TRUE(s.prompts.asked[0].startsWith("If you want to apply changes you made, now"));
    EXPECT_EQ(settings().BUFsize, 10000);
    EXPECT_EQ(settings().BUFnum, 20);
    EXPECT_EQ(s.engine().gen().bufferSize(), bufferBefore); // not applied yet
    f.cancelClick();                                        // the sound card's own Confirm stands
    EXPECT_EQ(settings().BUFsize, 10000);

    // Cancel in the sound-card dialog puts its values back.
    card.show();
    child<QSlider>(card, "SIZEslide")->setValue(3500);
    child<QComboBox>(card, "CALLback")->setCurrentIndex(0);
    card.cancelClick();
    EXPECT_EQ(card.result(), TcardSET::Result::Cancelled);
    EXPECT_EQ(settings().BUFsize, 10000);
    EXPECT_EQ(settings().callback, "Window");

    // Yes: applied at once, and the tick runs again.
    s.prompts.answers = {true};
    f.show();
    whileModal([&] { f.soundCardClick(); },
               [](QDialog* d) {
                   d->findChild<QSlider*>(QStringLiteral("BUFslide"))->setValue(30);
                   static_cast<TcardSET*>(d)->confirmClick();
               });
    f.confirmClick();
    EXPECT_EQ(s.engine().gen().numBuffers(), 30);
    EXPECT_TRUE(s.form->ticking());
}

TEST_F(Dialogs, LiveInputSearchStopsAtTheConnectionWhoseVolumeMoves) {
    extmix& x = s.form->liveDialog();
    for (int c = 0; c < 16; ++c)
        s.live.volumes[std::size_t(c)] = 1000 * c;
    settings().mute = false;
    settings().mixtype = 3;
    x.show();
    x.searchClick();
    EXPECT_TRUE(x.searching());
    EXPECT_TRUE(settings().mute); // the relay's fades stand still while searching
    for (int i = 0; i < 20; ++i)
        x.stimTimer(); // nothing moves: the search goes round
    EXPECT_TRUE(x.searching());
    s.live.volumes[7] = 50000; // the operator moves the live input's slider
    for (int i = 0; i < 16 && x.searching(); ++i)
        x.stimTimer();
    EXPECT_FALSE(x.searching());
    EXPECT_EQ(child<QSpinBox>(x, "mixtype")->value(), 7);
    EXPECT_EQ(settings().mixtype, 7);
    EXPECT_FALSE(settings().mute); // back as before the search
    x.confirmClick();
    EXPECT_TRUE(s.live.relayOn);
    EXPECT_EQ(s.live.relayConnection, 7);

    // Cancel puts back the values of the moment the dialog opened.
    x.show();
    child<QCheckBox>(x, "mute")->setChecked(true);
    child<QSpinBox>(x, "mixtype")->setValue(12);
    x.cancelClick();
    EXPECT_EQ(settings().mixtype, 7);
    EXPECT_FALSE(settings().mute);
}

} // namespace
} // namespace veltra::playout::test
