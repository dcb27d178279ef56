// The recorder window as the operator uses it (offscreen): the typing limits, the change mark through
// the grid, the record buttons over real files (one deleted while listed), the search's questions, the
// kinds dialog and the settings kept at close. Message boxes are replaced by answers the test gives.
#include "common/ini.h"
#include "recorder/window/kinds.h"
#include "recorder/window/librarygrid.h"
#include "recorder/window/recprompts.h"
#include "recorder/window/settingsdialog.h"
#include "recorder/window/trecordin.h"
#include "support/tempdir.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

// Shared by the test and FakePrompts: confirm is the answer every confirm() gives, and asked, told
// and warnings collect the texts in the order the window raises them, so tests can compare whole
// lists.
struct Answers {
    bool confirm = true;
    QStringList asked, told, warnings;
};

// Takes the place of the message boxes: nothing is shown and nothing waits for a user, so the
// window runs offscreen.
class FakePrompts : public RecorderPrompts {
  public:
    // Holds a reference, so the Answers must outlive the prompts; the search test reassigns the
    // fixture's m_answers in place, which keeps this link valid.
    explicit FakePrompts(Answers& a) : m_a(a) {}
    bool confirm(QWidget*, const QString& text) override {
        m_a.asked << text;
        return m_a.confirm;
    }
    void inform(QWidget*, const QString& text) override { m_a.told << text; }
    void warn(QWidget*, const QString& text) override { m_a.warnings << text; }
    // Every program-file question gets the same fixed path, so no file dialog is ever needed.
    QString programFile(QWidget*, const QString&) override { return QStringLiteral("/usr/bin/ripper"); }

  private:
    Answers& m_a;
};

class RecorderWindowTest : public testing::Test {
  protected:
    // Each test gets a fresh SQLite library in its own temporary folder, with the kinds Pop and
    // Rock already present.
    void SetUp() override {
        m_library = std::make_unique<LibraryDatabase>(
            LibraryLocation::sqlite(m_dir.file(QStringLiteral("db/library.sqlite"))));
        m_library->addKind(QStringLiteral("Pop"));
        m_library->addKind(QStringLiteral("Rock"));
    }
    // Built on first use, so a test can append rows or write radio.ini first and the window finds
    // them when it opens; after that the same window is returned.
    TRecordin& window() {
        if (!m_window) {
            RecorderHooks hooks;
            // The probe only asks whether the file is on disk: an existing file plays as 60 s of
            // stereo 44100 Hz, and a missing one is rejected, so deleting a file changes the
            // buttons without any real audio.
            hooks.probe = [](const QString& path) {
                TrackFile f;
                f.result = QFile::exists(path) ? TrackFile::Result::Playable : TrackFile::Result::Rejected;
                f.lengthMs = 60000;
                f.channels = 2;
                f.sampleRate = 44100;
                f.format = QStringLiteral("PCM 44100 Hz 16 bit stereo");
                return f;
            };
            // Counts schedule refreshes; the settings test expects exactly one, at exit.
            hooks.refreshSchedules = [this](TRecordin&) { ++m_refreshed; };
            m_window = std::make_unique<TRecordin>(
                *m_library, m_dir.path(),
                std::make_unique<QSettings>(m_dir.file(QStringLiteral("store.conf")), QSettings::IniFormat),
                hooks, std::make_unique<FakePrompts>(m_answers), [] {
                    // Two volumes, so the window sees two drives; the settings test expects the
                    // second to be saved under the letter D.
                    return QList<Volume>{{"/", 1000}, {"/media/usb", 1000}};
                });
            m_window->show();
            // Lets the show and first layout events run before a test touches any widget.
            QApplication::processEvents();
        }
        return *m_window;
    }
    // Finds a widget by object name, building the window if needed; a missing name is reported as
    // a test failure and null is returned.
    template <class T> T* child(const char* name) {
        T* w = window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Moving the current index is what makes the editor load that row; processing events lets the
    // updates land before the checks.
    void selectRow(int row) {
        window().grid()->setCurrentIndex(window().gridModel()->index(row, 0));
        QApplication::processEvents();
    }
    // Writes 100 bytes of filler, because the probe hook only needs the file to exist.
    QString makeFile(const char* name) {
        const QString path = m_dir.file(QString::fromLatin1(name));
        veltra::test::writeAll(path, QByteArray(100, 'x'));
        return path;
    }

    TempFolder m_dir;
    std::unique_ptr<LibraryDatabase> m_library;
    Answers m_answers;
    std::unique_ptr<TRecordin> m_window;
    int m_refreshed = 0;
};

// Typing is capped: 30 keys give 25 characters in Title and 20 keys give 15 in Artist, while a
// longer title that came from the library is shown whole and may only get shorter.
TEST_F(RecorderWindowTest, TitleTakesTwentyFiveTypedCharactersAndAnImportedTitleStaysWhole) {
    LibraryRow imported;
    imported.Title = QStringLiteral("An imported title of 30 chars");
    imported.Kind = QStringLiteral("Pop");
    imported.Year = 2000;
    m_library->append(imported);
    window().synClick();
    auto* title = child<QLineEdit>("Title");
    title->setFocus();
    QTest::keyClicks(title, QString(30, QLatin1Char('t')));
    // Return commits the field, which is why the stored row holds the same 25 characters.
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(window().editor().currentRow()->Title, QString(25, QLatin1Char('t')));
    EXPECT_EQ(m_library->row(window().editor().currentRow()->Aa)->Title, QString(25, QLatin1Char('t')));
    auto* artist = child<QLineEdit>("Artist");
    artist->setFocus();
    QTest::keyClicks(artist, QString(20, QLatin1Char('a')));
    EXPECT_EQ(artist->text(), QString(15, QLatin1Char('a')));

    // The imported title shows whole; a key at its end is refused, a backspace is taken.
    const int at = window().editor().indexOfKey(m_library->keys(QStringLiteral("Aa")).front());
    selectRow(at);
    EXPECT_EQ(title->text(), imported.Title);
    title->setFocus();
    // The cursor moves to the end without selecting anything, so X would lengthen the 29-character
    // title and is refused, while Backspace shortens it and is kept.
    title->end(false);
    QTest::keyClick(title, Qt::Key_X);
    EXPECT_EQ(title->text(), imported.Title);
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_EQ(title->text(), imported.Title.chopped(1));
}

TEST_F(RecorderWindowTest, YearAndBeatsTakeNumbersOnly) {
    window().synClick();
    const qint32 key = window().editor().currentRow()->Aa;
    auto* year = child<QLineEdit>("Year");
    // Selecting everything first makes the typed 1987 replace what the new row shows, instead of
    // being appended to it.
    year->selectAll();
    QTest::keyClicks(year, QStringLiteral("1987"));
    QTest::keyClick(year, Qt::Key_Return);
    EXPECT_EQ(m_library->row(key)->Year, 1987);
    EXPECT_TRUE(m_answers.warnings.isEmpty());
    auto* beats = child<QLineEdit>("Bits");
    beats->setFocus();
    QTest::keyClicks(beats, QStringLiteral("-")); // a number being typed: no error yet
    EXPECT_TRUE(m_answers.warnings.isEmpty());
    // Clearing the field makes the next keys start a fresh number rather than follow the minus
    // sign.
    beats->clear();
    QTest::keyClicks(beats, QStringLiteral("9x"));
    ASSERT_EQ(m_answers.warnings.size(), 1); // the conversion error
    EXPECT_TRUE(m_answers.warnings.first().contains(QStringLiteral("not a number")));
    EXPECT_EQ(beats->text(), QStringLiteral("9")); // the stored value shown again
}

// Leaving Year for the grid twice must put the change mark in front of the title once, not twice.
TEST_F(RecorderWindowTest, AClickInYearThenTheGridMarksTheTitleOnce) {
    LibraryRow r;
    r.Title = QStringLiteral("Song");
    r.Kind = QStringLiteral("Pop");
    r.Year = 1999;
    const qint32 key = m_library->append(r);
    r.Title = QStringLiteral("Another");
    m_library->append(r);
    window();
    // The row is selected before any click, so the editor is on Song and not on Another.
    selectRow(window().editor().indexOfKey(key));
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(child<QLineEdit>("Year"), Qt::LeftButton);
        window().grid()->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(m_library->row(key)->Title, QString(kChangeMark) + QStringLiteral("Song")) << round;
    }
    // The operator sees the title without the control character; the grid lists it first.
    EXPECT_EQ(child<QLineEdit>("Title")->text(), QStringLiteral("Song"));
    // After a refresh the grid is sorted again; unmarked, Another would come before Song, so Song
    // in the first cell shows that marked titles sort ahead.
    window().editor().refresh();
    EXPECT_EQ(window().gridModel()->cellText(0, 0), QStringLiteral("Song"));
}

// Year 2069 lies inside the range the panel accepts and 2070 just outside it, so the two rows
// differ only in whether they are fit.
TEST_F(RecorderWindowTest, RecordAndAudioButtonsFollowTheRowAndItsFile) {
    const QString file = makeFile("track.wav");
    LibraryRow fit;
    fit.Title = QStringLiteral("A fit track");
    fit.Kind = QStringLiteral("Pop");
    fit.Year = 2069;
    fit.Filename = file;
    const qint32 fitKey = m_library->append(fit);
    LibraryRow unfit = fit;
    unfit.Title = QStringLiteral("B unfit");
    unfit.Year = 2070;
    const qint32 unfitKey = m_library->append(unfit);
    window();
    auto* rec = child<QToolButton>("rec");
    auto* play = child<QToolButton>("play");
    auto* fromExt = child<QToolButton>("FROMext");
    selectRow(window().editor().indexOfKey(fitKey));
    EXPECT_TRUE(rec->isEnabled());
    EXPECT_TRUE(fromExt->isEnabled());
    EXPECT_TRUE(play->isEnabled());
    // 44100 Hz comes from the probe hook, because the file exists.
    EXPECT_EQ(child<QLabel>("Shz")->text(), QStringLiteral("44100 Hz"));
    selectRow(window().editor().indexOfKey(unfitKey));
    // Both rows name the same existing file, so only the row's fitness turns record and play off
    // here.
    EXPECT_FALSE(rec->isEnabled());
    EXPECT_FALSE(play->isEnabled());
    // A file name longer than the display under the counter scrolls along it.
    child<QToolButton>("showPCM")->click(); // show the file name
    auto* display = child<QLabel>("endeijh");
    EXPECT_EQ(display->text(), file.toUpper());
    // The display starts on the plain upper-case name and must move within 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->text() != file.toUpper(); }, 5000));
    // The scroll treats the name plus five spaces as a ring, so any shown text is a rotation of
    // it: it has the ring's length and lies inside two copies set end to end, for example ABC
    // followed by two spaces may show C, two spaces, AB.
    const QString ring = file.toUpper() + QStringLiteral("     ");
    const QString shown = display->text();
    EXPECT_TRUE((ring + ring).contains(shown) && shown.size() == ring.size()) << shown.toStdString();
    // The file is deleted from disk while the track is listed.
    ASSERT_TRUE(QFile::remove(file));
    // Selecting the row again makes the window probe again, and the probe now rejects the missing
    // file.
    selectRow(window().editor().indexOfKey(fitKey));
    // The row itself is still fit, so record stays on while play and startl go off, Shz shows
    // zeros and the display empties, all without a warning.
    EXPECT_TRUE(rec->isEnabled());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(child<QToolButton>("startl")->isEnabled());
    EXPECT_EQ(child<QLabel>("Shz")->text(), QStringLiteral("00000 Hz"));
    EXPECT_EQ(child<QLabel>("endeijh")->text(), QString());
    EXPECT_TRUE(m_answers.warnings.isEmpty());
}

// Three titles, two of which contain MORN when case is ignored: Morning and morning after.
TEST_F(RecorderWindowTest, SearchAsksAtEachMatchAndSaysWhenItEnds) {
    for (const char* t : {"Morning", "Noon", "morning after"}) {
        LibraryRow r;
        r.Title = QString::fromLatin1(t);
        r.Kind = QStringLiteral("Pop");
        r.Year = 2000;
        m_library->append(r);
    }
    window();
    child<QLineEdit>("ereyna")->setText(QStringLiteral("MORN"));
    // With every confirm answered yes, the search asks once at each of the two matches and then
    // reports the end.
    window().searchIN();
    EXPECT_EQ(m_answers.asked, (QStringList{"Continue searching?", "Continue searching?"}));
    EXPECT_EQ(m_answers.told, QStringList{"End of search!"});
    // Reassigned in place, so FakePrompts keeps writing into this same object.
    m_answers = {};
    m_answers.confirm = false;
    // Answering no stops the search at the first match, Morning, which stays current, and the end
    // message still follows.
    window().searchIN();
    EXPECT_EQ(m_answers.asked.size(), 1);
    EXPECT_EQ(m_answers.told, QStringList{"End of search!"});
    EXPECT_EQ(window().editor().currentRow()->Title, QStringLiteral("Morning"));
    EXPECT_TRUE(window().grid()->isVisible());
}

// Kinds are their own list: deleting Rock removes it from that list only, and the track filed
// under Rock keeps that text.
TEST_F(RecorderWindowTest, KindsDialogAddsRenamesAndDeletesKindsButNoTrack) {
    LibraryRow r;
    r.Title = QStringLiteral("Song");
    r.Kind = QStringLiteral("Rock");
    r.Year = 2000;
    m_library->append(r);
    // The dialog is built directly on the fixture's library with its own prompts; no recorder
    // window is made.
    FakePrompts prompts(m_answers);
    TKinds kinds(*m_library, prompts);
    kinds.newClick();
    QListWidgetItem* item = kinds.grid()->currentItem();
    ASSERT_NE(item, nullptr);
    // Renaming the new item in the list is enough to store it, and the stored list comes back
    // sorted.
    item->setText(QStringLiteral("Jazz"));
    EXPECT_EQ(m_library->kinds(), (QStringList{"Jazz", "Pop", "Rock"}));
    kinds.grid()->setCurrentRow(kinds.kinds().indexOf(QStringLiteral("Rock")));
    // Declining the confirm leaves all three kinds; only the second delete, which is confirmed,
    // removes Rock.
    m_answers.confirm = false;
    kinds.deleteClick();
    EXPECT_EQ(m_library->kinds().size(), 3);
    m_answers.confirm = true;
    kinds.deleteClick();
    EXPECT_EQ(m_answers.asked, (QStringList{"Are you sure?", "Are you sure?"}));
    EXPECT_EQ(m_library->kinds(), (QStringList{"Jazz", "Pop"}));
    EXPECT_EQ(m_library->row(m_library->keys(QStringLiteral("Aa")).front())->Kind, QStringLiteral("Rock"));
}

// Builds its own window with counting hooks and no settings store before window() is ever called,
// so window() and child() return this window.
TEST_F(RecorderWindowTest, KeysWorkAnywhereInTheWindow) {
    int deleted = 0, refreshed = 0;
    RecorderHooks hooks; // hooks that count
    hooks.deleteTracks = [&](TRecordin&, const std::vector<qint32>& keys) { deleted += int(keys.size()); };
    hooks.refreshSchedules = [&](TRecordin&) { ++refreshed; };
    m_window = std::make_unique<TRecordin>(*m_library, m_dir.path(), nullptr, hooks,
                                           std::make_unique<FakePrompts>(m_answers), [] {
                                               return QList<Volume>{{"/", 1000}};
                                           });
    m_window->show();
    // The key handling is checked in an active window, so the test waits until the window is
    // reported active.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_window->grid()->setFocus();
    // Insert from the grid makes a new track in the library and moves the cursor into Title.
    QTest::keyClick(m_window->grid(), Qt::Key_Insert); // New
    EXPECT_EQ(m_library->rowCount(), 1);
    EXPECT_TRUE(m_window->editor().isNewTrack());
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("Title")); // the cursor in Title
    m_window->grid()->setFocus();
    // Delete from the grid hands the current track's key to the deleteTracks hook, counted once.
    QTest::keyClick(m_window->grid(), Qt::Key_Delete);
    EXPECT_EQ(deleted, 1);
    // In a field, Del deletes a character, not the track.
    auto* title = child<QLineEdit>("Title");
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("ab"));
    QTest::keyClick(title, Qt::Key_Home);
    // Home puts the cursor before a, so Delete removes a and leaves b, and the hook count stays at
    // 1.
    QTest::keyClick(title, Qt::Key_Delete);
    EXPECT_EQ(title->text(), QStringLiteral("b"));
    EXPECT_EQ(deleted, 1);
}

// radio.ini is written before the window exists because the window reads it when built; the lines
// end in CRLF.
TEST_F(RecorderWindowTest, SettingsCancelPutsBackAndCloseWritesThem) {
    veltra::test::writeAll(m_dir.file(QStringLiteral("radio.ini")),
                           "[Music]\r\nMix=5\r\n[Key Condition]\r\nms=50\r\n[Selected HDs]\r\ndisk d=0\r\n");
    window();
    // ms=50 becomes an edit step of 50 and checks the step2 button.
    EXPECT_EQ(window().editStep(), 50);
    EXPECT_TRUE(child<QToolButton>("step2")->isChecked());
    ASSERT_EQ(window().drives().drives.size(), 2);
    EXPECT_FALSE(window().settings().disks.value('D'));
    // The settings dialog already exists as a child of the window before it is opened.
    auto* dialog = window().findChild<Tryumiseis*>();
    ASSERT_NE(dialog, nullptr);
    auto* des = dialog->findChild<QListWidget*>(QStringLiteral("des"));
    // Queued before settingsClick, so the lambda runs from the events processed while the dialog
    // is open and closes it; settingsClick returns only after that.
    QTimer::singleShot(0, dialog, [&] {
        des->item(1)->setCheckState(Qt::Checked);
        des->item(0)->setCheckState(Qt::Unchecked);
        dialog->cancelClick();
    });
    window().settingsClick();
    // Cancel restored the checks the list had when opened: the first volume checked, the second
    // not.
    EXPECT_EQ(des->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(des->item(1)->checkState(), Qt::Unchecked);
    // This time a sensitivity of 42 is confirmed, so it must reach the window's settings.
    QTimer::singleShot(0, dialog, [&] {
        dialog->findChild<QSpinBox*>(QStringLiteral("sense"))->setValue(42);
        dialog->confirmClick();
    });
    window().settingsClick();
    EXPECT_EQ(window().settings().sensitivity, 42);
    // Step 3 must come out as ms=200 in radio.ini at close.
    window().stepClick(3);
    // Closing refreshes schedules once and writes radio.ini and the store; Mix in Music, which the
    // window never sets, survives, and the second volume is saved as drive letter D.
    window().exitClick();
    EXPECT_EQ(m_refreshed, 1);
    IniFile ini(m_dir.file(QStringLiteral("radio.ini")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Key Condition"), QStringLiteral("ms"), 0), 200);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Level Settings"), QStringLiteral("sensitivity"), 0), 42);
    EXPECT_EQ(ini.readString(QStringLiteral("Music"), QStringLiteral("Mix")), QStringLiteral("5"));
    EXPECT_FALSE(ini.readBool(QStringLiteral("Selected HDs"), QStringLiteral("disk D"), true));
    EXPECT_EQ(ini.readString(QStringLiteral("Drive Letters"), QStringLiteral("D")),
              QStringLiteral("/media/usb"));
    QSettings store(m_dir.file(QStringLiteral("store.conf")), QSettings::IniFormat);
    // No compression was chosen, so the store holds the default format.
    EXPECT_EQ(store.value(QStringLiteral("Compression")).toByteArray(), defaultCompressionFormat());
}

} // namespace
