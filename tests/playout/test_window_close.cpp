// radio.ini read at start and written at close (every key, the recorder's sections, comments and keys of
// another case untouched), and the close sequence with its question.
#include "common/ini.h"
#include "playout/window/jinglepanel.h"
#include "playout/window/settingsdialogs.h"
#include "windowfixture.h"

#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

namespace veltra::playout::test {
namespace {

// A radio.ini as the recorder leaves it, with CRLF line ends and comment lines. Playout's own
// section and key are in other cases ("MIX SETTINGS", "SECONDS"), and the recorder's sections
// ([Key Condition], [Level Settings], [General Settings] and on) are ones this program's key list
// does not include. The last three sections follow each other without blank lines.
const QByteArray kFixture = "; radio.ini of the studio\r\n"
                            "[Key Condition]\r\n"
                            "Record=1\r\n"
                            "\r\n"
                            "[MIX SETTINGS]\r\n"
                            "SECONDS=7\r\n"
                            "Fade Speed=4\r\n"
                            "\r\n"
                            "[Level Settings]\r\n"
                            "; the input level of the recorder\r\n"
                            "Left=80\r\n"
                            "Right=78\r\n"
                            "\r\n"
                            "[Bitmaps]\r\n"
                            "maximized=1\r\n"
                            "\r\n"
                            "[Jingles]\r\n"
                            "random=0\r\n"
                            "jingles tab=0\r\n"
                            "number 3=5\r\n"
                            "\r\n"
                            "[General Settings]\r\n"
                            "Folder=/srv/audio\r\n"
                            "[Selected HDs]\r\n"
                            "C=1\r\n"
                            "[Filename]\r\n"
                            "last=take 12.wav\r\n";

// Every key of playout, section and key.
const std::pair<const char*, const char*> kKeys[] = {{"Mix Settings", "seconds"},
                                                     {"Mix Settings", "fade speed"},
                                                     {"Mix Settings", "spot fade speed"},
                                                     {"Mix Settings", "tolerance"},
                                                     {"Mixer settings", "fader"},
                                                     {"Mixer settings", "mute"},
                                                     {"Program Settings", "music"},
                                                     {"Program Settings", "manual spot"},
                                                     {"Program Settings", "spot"},
                                                     {"Program Settings", "undo"},
                                                     {"Program Settings", "song length"},
                                                     {"Program Settings", "cut music"},
                                                     {"Program Settings", "jingle length"},
                                                     {"Sound Card", "buffer size"},
                                                     {"Sound Card", "number of buffers"},
                                                     {"Sound Card", "device"},
                                                     {"Sound Card", "callback"},
                                                     {"Bitmaps", "maximized"},
                                                     {"Bitmaps", "logo"},
                                                     {"Bitmaps", "spot time"},
                                                     {"Bitmaps", "last spot"},
                                                     {"Timer1", "on"},
                                                     {"Timer2", "on"},
                                                     {"Timer1", "off"},
                                                     {"Timer2", "off"},
                                                     {"Timer1", "on hour"},
                                                     {"Timer1", "on minute"},
                                                     {"Timer2", "on hour"},
                                                     {"Timer2", "on minute"},
                                                     {"Timer1", "off hour"},
                                                     {"Timer1", "off minute"},
                                                     {"Timer2", "off hour"},
                                                     {"Timer2", "off minute"},
                                                     {"System", "CPUtype"},
                                                     {"Jingles", "volume"},
                                                     {"Jingles", "random"},
                                                     {"Jingles", "enable tracks"},
                                                     {"Jingles", "enable to"},
                                                     {"Jingles", "enable from"},
                                                     {"Jingles", "set 1"},
                                                     {"Jingles", "number 1"},
                                                     {"Jingles", "set 6"},
                                                     {"Jingles", "number 6"},
                                                     {"Jingles", "jingles tab"}};

// Reads the fixture at start, changes three things as an operator would, closes, then checks the
// bytes and keys written and that a second start reads them back.
TEST(RadioIni, ReadAtStartWrittenAtCloseWithTheRecordersSectionsUntouched) {
    WindowStation s;
    veltra::test::writeAll(s.installation.iniPath(), kFixture);
    Tmainform& form = s.open(at(3, 0)); // no programs: nothing plays
    const engine::PlayoutSettings& set = s.engine().settings;
    // SECONDS=7 under [MIX SETTINGS] is found, so section and key are matched whatever their case.
    EXPECT_EQ(set.mixi, "7");
    EXPECT_EQ(set.FDel, "4");
    // "number 3" fills the third entry (index 2), and its 5 is held as two digits, "05".
    EXPECT_EQ(set.autoJingle[2].minute, "05");
    // maximized=1 gives the large banner; jingles tab=0 leaves the automatic page hidden.
    EXPECT_TRUE(form.bannerLarge());
    EXPECT_FALSE(child<QWidget>(form, "DISon")->isHidden());
    EXPECT_TRUE(child<QWidget>(form, "Panel3")->isHidden());
    EXPECT_FALSE(child<QWidget>(form, "CYCL")->isHidden());
    EXPECT_FALSE(form.jinglePanel().autoPageShown());

    // An operator's changes: the banner small, the automatic page, a mix time confirmed in Settings.
    child<QToolButton>(form, "DISon")->click();
    form.jinglePanel().showAutoPage(true);
    TForm1& f = form.settingsDialog();
    f.show();
    child<QSpinBox>(f, "mixi")->setValue(9);
    f.confirmClick();

    // Counts the form's closed signals; exactly one means the close went through once.
    QSignalSpy closed(&form, &Tmainform::closed);
    EXPECT_TRUE(form.Exit1Click());
    EXPECT_TRUE(s.prompts.asked.isEmpty()); // nothing played: no question
    EXPECT_EQ(closed.size(), 1);

    // Read as raw bytes, so the recorder's blocks can be compared byte for byte, CRLFs and
    // comments included.
    const QByteArray after = veltra::test::readAll(s.installation.iniPath());
    // Each block must appear whole and unchanged, so the lines inside it keep their order and
    // their line ends.
    for (const char* kept :
         {"; radio.ini of the studio\r\n[Key Condition]\r\nRecord=1\r\n",
          "[Level Settings]\r\n; the input level of the recorder\r\nLeft=80\r\nRight=78\r\n",
          "[General Settings]\r\nFolder=/srv/audio\r\n[Selected HDs]\r\nC=1\r\n[Filename]\r\nlast=take "
          "12.wav\r\n"})
        EXPECT_TRUE(after.contains(kept)) << kept << "\n---\n" << after.constData();
    const IniFile ini(s.installation.iniPath());
    // Every key in kKeys must be present after the close, including those the fixture never had.
    for (const auto& [section, key] : kKeys)
        EXPECT_TRUE(ini.hasKey(QString::fromLatin1(section), QString::fromLatin1(key)))
            << section << "/" << key;
    // The 9 confirmed in the Settings dialog, not the 7 read at start.
    EXPECT_EQ(ini.readString("Mix Settings", "seconds"), "9");
    // Looked up in other cases than the file's, and the untouched 4 is written back as read.
    EXPECT_EQ(ini.readString("mix settings", "FADE SPEED"), "4");
    EXPECT_FALSE(after.contains("[Mix Settings]")); // the section found in another case was written in place
    // The banner clicked small is saved as 0, and the automatic page shown is saved as jingles
    // tab=1.
    EXPECT_EQ(ini.readString("Bitmaps", "maximized"), "0");
    EXPECT_EQ(ini.readString("Jingles", "jingles tab"), "1");
    // Written back in the two-digit form it was held in.
    EXPECT_EQ(ini.readString("Jingles", "number 3"), "05");

    // The next start reads what was written.
    WindowStation again;
    // A fresh station starts from exactly the bytes the first one wrote.
    veltra::test::writeAll(again.installation.iniPath(), after);
    Tmainform& second = again.open(at(3, 0));
    EXPECT_EQ(again.engine().settings.mixi, "9");
    EXPECT_FALSE(second.bannerLarge());
    EXPECT_TRUE(second.jinglePanel().autoPageShown());
}

// With no radio.ini at all, start uses the defaults and the close creates the file.
TEST(RadioIni, MissingFileGivesTheDefaultsAndIsCreatedAtClose) {
    WindowStation s;
    Tmainform& form = s.open(at(3, 0));
    const engine::PlayoutSettings& set = s.engine().settings;
    EXPECT_EQ(set.mixi, "5");
    EXPECT_TRUE(set.mute);
    EXPECT_FALSE(form.bannerLarge());
    EXPECT_TRUE(form.jinglePanel().autoPageShown());
    // Here mute is true, and the relay stays off; the last test shows fader=2 with mute=0 turning
    // it on.
    EXPECT_FALSE(s.live.relayOn);
    EXPECT_TRUE(form.Exit1Click());
    // CPUtype is one key the file gets, although nothing in this test set it.
    EXPECT_TRUE(IniFile(s.installation.iniPath()).hasKey("System", "CPUtype"));
}

// Runs a standard station for 3 s so music is playing, then answers the close question No, then
// Yes.
TEST(CloseSequence, NoLeavesPlayoutRunningYesFadesDrainsAndSaves) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    s.run(3000);
    ASSERT_EQ(s.engine().gen().state(), audio::OutputState::Playing);
    // Ticking is set on so that No can be seen to keep it running and Yes to stop it.
    form.setTicking(true);
    QSignalSpy closed(&form, &Tmainform::closed);

    // The answers are queued for the prompts in order; false is No.
    s.prompts.answers = {false};
    // With No, Exit1Click returns false. Music keeps playing, and radio.ini is not written.
    EXPECT_FALSE(form.Exit1Click());
    ASSERT_EQ(s.prompts.asked, QStringList{"Closing VELTRA, program will stopped. Are you sure?"});
    EXPECT_TRUE(form.ticking());
    EXPECT_TRUE(s.engine().Mix().isPlaying(1) || s.engine().Mix().isPlaying(2));
    EXPECT_FALSE(QFileInfo::exists(s.installation.iniPath()));
    EXPECT_EQ(closed.size(), 0);
    // The desktop's close asks the same.
    s.prompts.answers = {false};
    // The desktop's close goes through the same question, and No again emits no closed.
    form.close();
    EXPECT_EQ(closed.size(), 0);

    s.prompts.answers = {true};
    // The time is taken on the station's steady clock, the same clock the fade and drain are
    // measured on.
    const qint64 before = s.station->clock().steadyMs();
    EXPECT_TRUE(form.Exit1Click());
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(form.ticking());
    // The fade of "fade speed" seconds, plus the drain, was waited for; the music is silent.
    EXPECT_GE(s.station->clock().steadyMs() - before, 3000);
    EXPECT_FALSE(s.engine().Mix().isPlaying(1) || s.engine().Mix().isPlaying(2));
    // Only the confirmed close writes radio.ini.
    EXPECT_TRUE(QFileInfo::exists(s.installation.iniPath()));
}

// fader=2 with mute=0 turns the relay on, on connection 2.
TEST(CloseSequence, CloseFadesTheLiveInputInWhenTheRelayIsOn) {
    WindowStation s;
    veltra::test::writeAll(s.installation.iniPath(), "[Mixer settings]\r\nfader=2\r\nmute=0\r\n");
    Tmainform& form = s.open(at(3, 0));
    EXPECT_TRUE(s.live.relayOn);
    EXPECT_EQ(s.live.relayConnection, 2);
    // Connection 2 starts silent, so any volume found after the close was set by the close itself.
    s.station->live().volumes[2] = 0;
    EXPECT_TRUE(form.Exit1Click());
    // 65535 is the top of the volume range; the close has faded the live input all the way in.
    EXPECT_GE(s.station->live().volumes[2], 65535);
}

} // namespace
} // namespace veltra::playout::test
