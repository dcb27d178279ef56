// The recorder window with its import and upkeep connected (offscreen, a real SQLite library, real schedule
// files): the hard-disk browser over a scanned folder of the test's own and the insertion of the chosen
// files, the CD extraction program's file taken into a track, Del with its two questions, the refresh at
// Exit, the tag code page chosen in the settings, and `recorder --import` through the program itself.
// With VELTRA_SCREENSHOTS set to a folder, the window with the browser open and after the import is saved
// there as pictures.
#include "common/installation.h"
#include "common/schedule.h"
#include "common/text.h"
#include "recorder/app/importhooks.h"
#include "recorder/import/tagcodepage.h"
#include "recorder/import/tpreview.h"
#include "recorder/window/librarygrid.h"
#include "recorder/window/recprompts.h"
#include "recorder_import/importfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

// Lets googletest print a QString in a failure message as quoted UTF-8 text; googletest picks up a
// PrintTo overload for the value's type, and without one it shows the object's bytes.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

// A fixed day for both the import's clock and dayFile, so "three days before" or "tomorrow" name
// the same files whatever the real date is.
const QDate kToday(2026, 6, 15);

// Scripted replies plus a log of every prompt text, shared by reference between the fixture and
// FakePrompts.
struct Answers {
    QList<bool> replies; // taken in order; an empty list answers No
    QStringList asked, told, warnings;
    // Each question consumes one reply from the front; once the list runs out every further
    // question is answered No.
    bool next() { return replies.isEmpty() ? false : replies.takeFirst(); }
};

// Stands in for the window's dialogs: confirm and proceed both log the question and take the next
// scripted reply, inform and warn only log their text.
class FakePrompts : public RecorderPrompts {
  public:
    explicit FakePrompts(Answers& a) : m_a(a) {}
    bool confirm(QWidget*, const QString& text) override {
        m_a.asked << text;
        return m_a.next();
    }
    bool proceed(QWidget*, const QString& text) override {
        m_a.asked << text;
        return m_a.next();
    }
    void inform(QWidget*, const QString& text) override { m_a.told << text; }
    void warn(QWidget*, const QString& text) override { m_a.warnings << text; }

  private:
    // Tests reset the answers by assigning a new Answers to the fixture's member, which keeps this
    // reference pointing at the live object.
    Answers& m_a;
};

class RecorderImportTest : public testing::Test {
  protected:
    // Every test starts with a library holding the kinds Pop and Rock, a data folder and the disk
    // folder that the window's volume list reports.
    void SetUp() override {
        m_library = std::make_unique<LibraryDatabase>(m_dir.path());
        m_library->addKind(QStringLiteral("Pop"));
        m_library->addKind(QStringLiteral("Rock"));
        QDir().mkpath(m_dir.file(QStringLiteral("data")));
        QDir().mkpath(m_dir.file(QStringLiteral("disk")));
    }
    // Built on first use, so a test can write radio.ini, audio and day files before the window
    // reads them; later calls return the same window.
    TRecordin& window() {
        if (!m_window) {
            RecorderHooks hooks;
            // The probe given here reports an existing path as playable with fixed length,
            // channels and rate, and a missing path as rejected.
            hooks.probe = [](const QString& path) {
                TrackFile f;
                f.result = QFile::exists(path) ? TrackFile::Result::Playable : TrackFile::Result::Rejected;
                f.lengthMs = 200;
                f.channels = 1;
                f.sampleRate = 8000;
                return f;
            };
            ImportWiring wiring;
            // The browser scans only the test's own scan folder, with an empty second list.
            wiring.scanPlan = [this] { return ScanPlan{{m_dir.file(QStringLiteral("scan"))}, {}}; };
            // A null output backend, so the window needs no sound device.
            wiring.output = [] { return audio::makeNullBackend(); };
            wiring.today = [] { return kToday; };
            m_import = std::make_shared<RecorderImport>(wiring);
            // The import is installed into the hooks before the window is built from them;
            // installing later would leave the window without it.
            RecorderImport::install(hooks, m_import);
            // The window gets the temp folder, a settings store in store.conf, the fake prompts,
            // and one volume: the disk folder with 1000000 as its free space.
            m_window = std::make_unique<TRecordin>(
                *m_library, m_dir.path(),
                std::make_unique<QSettings>(m_dir.file(QStringLiteral("store.conf")), QSettings::IniFormat),
                hooks, std::make_unique<FakePrompts>(m_answers), [this] {
                    return QList<Volume>{{m_dir.file(QStringLiteral("disk")), 1000000}};
                });
            // Key clicks in the tests need an active window, hence the wait for activation.
            m_window->show();
            m_window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        }
        return *m_window;
    }
    // The tag bytes go after the WAV data, where an ID3v1 tag sits; the returned path is inside
    // the temp folder.
    QString audioFile(const QString& name, const QByteArray& tag = {}) {
        const QString path = m_dir.file(name);
        test::writeAll(path, test::wavBytes(200) + tag);
        return path;
    }
    // Appends a track with fixed artist, year and end and returns the key the library gave it; an
    // empty file gives a track without audio.
    qint32 addTrack(const QString& title, const QString& file = {},
                    const QString& kind = QStringLiteral("Pop")) {
        LibraryRow r;
        r.Title = title;
        r.Artist = QStringLiteral("Artist");
        r.Kind = kind;
        r.Year = 1999;
        r.Filename = file;
        r.End = 200;
        return m_library->append(r);
    }
    // Each row is selected across columns 0 to 6, and ClearAndSelect with Rows replaces any
    // earlier selection by whole rows; processEvents lets the window see the change before the
    // next step.
    void selectRows(const QList<int>& rows) {
        QItemSelection s;
        for (int r : rows)
            s.select(window().gridModel()->index(r, 0), window().gridModel()->index(r, 6));
        window().grid()->selectionModel()->select(s, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        QApplication::processEvents();
    }
    // Column 0 of each grid row, in the order the grid shows them.
    QStringList gridTitles() {
        QStringList out;
        for (int r = 0; r < window().gridModel()->rowCount(); ++r)
            out << window().gridModel()->cellText(r, 0);
        return out;
    }
    // The operator in the browser: waits for the scan, picks `lines` and leaves with the accept button.
    void chooseInBrowserWhenShown(const QList<int>& lines, const char* screenshot = nullptr) {
        // Armed before the click that opens the browser, because that click returns only once the
        // browser closes; the timer's 20 ms ticks run inside the browser's own event loop.
        auto* hand = new QTimer(m_window.get());
        hand->setInterval(20);
        QObject::connect(hand, &QTimer::timeout, hand, [this, hand, lines, screenshot] {
            auto* browser = m_window->findChild<Tpreview*>();
            // Acting earlier would select lines in an empty or still-filling list, so each tick
            // returns until the scan is done and lines are shown.
            if (!browser || !browser->isVisible() || browser->scanning() || browser->shownLines().isEmpty())
                return;
            // The timer acts once; deleteLater because it is still inside its own timeout slot.
            hand->stop();
            hand->deleteLater();
            browser->selectLines(lines);
            // The picture is taken before the accept click, since the browser closes on it.
            if (screenshot) save(browser, screenshot);
            browser->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
        });
        hand->start();
    }
    // Saves nothing unless VELTRA_SCREENSHOTS is set; the name is joined to that folder with a
    // slash.
    void save(QWidget* w, const char* name) {
        const QByteArray folder = qgetenv("VELTRA_SCREENSHOTS");
        if (!folder.isEmpty())
            w->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
    }
    // The path of the day file `days` after kToday in the installation at the temp folder; for
    // example -3 gives the music file of three days before.
    QString dayFile(int days, DayKind kind) const {
        return Installation::open(m_dir.path()).dayFilePath(kToday.addDays(days), kind);
    }
    // A schedule entry with fixed zone, start 10, end 190 and the text "old line", so a refresh
    // shows up as changed fields.
    ScheduleRecord entry(qint32 key, const QString& file, const QString& line = QStringLiteral("old line")) {
        ScheduleRecord r;
        r.key = key;
        r.zone = 0.5;
        r.file = file;
        r.start = 10;
        r.end = 190;
        r.line = line;
        return r;
    }
    // An unreadable or missing file gives an empty list, the same as a file without records.
    static QList<qint32> keysIn(const QString& path) {
        QList<qint32> out;
        const std::optional<DayFile> day = readDayFile(path);
        if (day)
            for (const ScheduleRecord& r : day->records)
                out << r.key;
        return out;
    }

    // Declared first, so the temp folder is removed only after the window and library that use it
    // are gone.
    TempFolder m_dir;
    std::unique_ptr<LibraryDatabase> m_library;
    Answers m_answers;
    std::shared_ptr<RecorderImport> m_import;
    // Declared last, so the window is destroyed first, while the library and answers it refers to
    // still exist.
    std::unique_ptr<TRecordin> m_window;
};

TEST_F(RecorderImportTest, TheBrowserScansAFolderAndTheChosenFilesBecomeTracksInTheGrid) {
    // Three untagged-or-tagged files: one in a subfolder, one at the top, and one whose ID3v1 tag
    // carries title, artist, album, year and kind.
    audioFile(QStringLiteral("scan/Laiko/Kazantzidis - Ximeroni.wav"));
    audioFile(QStringLiteral("scan/Tsitsanis - Kyriaki.wav"));
    audioFile(QStringLiteral("scan/Vamvakaris_Frangosyriani.wav"),
              test::id3v1("Frangosyriani (live)", "Markos Vamvakaris", "Rebetika", "1935", "Rock"));
    window().kindChosen(QStringLiteral("Pop")); // the filter's kind goes to the tracks without a tag
    window().viewAllClick();

    // After New, three chosen files: the new track takes the first, a track is appended for each other.
    window().synClick();
    chooseInBrowserWhenShown({0, 1, 2}, "browser-open.png");
    window().findChild<QToolButton*>(QStringLiteral("OpB"))->click();
    EXPECT_EQ(m_library->rowCount(), 3);
    // Ximeroni and Kyriaki came in as Pop and Frangosyriani as Rock, so the two Pop rows come
    // before the Rock row.
    EXPECT_EQ(gridTitles(), (QStringList{"Ximeroni", "Kyriaki", "Frangosyriani (live)"})); // by kind
    const LibraryRow* first = window().editor().rowAt(window().editor().current());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Title, QStringLiteral("Ximeroni")); // the new track stays current
    // For an untagged file the name splits at " - ": "Kazantzidis - Ximeroni.wav" gives artist
    // Kazantzidis and title Ximeroni.
    EXPECT_EQ(first->Artist, QStringLiteral("Kazantzidis"));
    EXPECT_EQ(first->Kind, QStringLiteral("Pop"));
    EXPECT_EQ(first->Filename, m_dir.file(QStringLiteral("scan/Laiko/Kazantzidis - Ximeroni.wav")));
    EXPECT_EQ(first->End, 200);
    EXPECT_EQ(window().fieldText(QStringLiteral("Title")), QStringLiteral("Ximeroni"));
    // The first key by Title is taken as the tagged track, as Frangosyriani sorts before Kyriaki
    // and Ximeroni.
    const int tagged = window().editor().indexOfKey(m_library->keys(QStringLiteral("Title")).front());
    // The tag's artist, kind and year win over the underscore name and the filter's kind Pop.
    EXPECT_EQ(window().editor().rowAt(tagged)->Artist, QStringLiteral("Markos Vamvakaris"));
    EXPECT_EQ(window().editor().rowAt(tagged)->Kind, QStringLiteral("Rock"));
    EXPECT_EQ(window().editor().rowAt(tagged)->Year, 1935);
    save(m_window.get(), "recorder-after-import.png");
    // Any warning is printed with the failure so its text can be read.
    EXPECT_TRUE(m_answers.warnings.isEmpty()) << m_answers.warnings.join(QLatin1Char('\n')).toStdString();

    // On a track that is not new only the first chosen file is linked; the track keeps its texts and
    // gets the change mark when the grid is next touched. The list is not scanned again.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    window().grid()->setFocus();
    QTest::keyClick(window().grid(), Qt::Key_Home);
    // Home moved to the first row; its key and title are kept to check the row later.
    const qint32 key = window().editor().currentRow()->Aa;
    const QString title = window().editor().currentRow()->Title;
    chooseInBrowserWhenShown({1, 2});
    QTest::keyClick(window().grid(), Qt::Key_Insert, Qt::ShiftModifier); // Shift+Ins from the grid
    // No row is appended for the second chosen line.
    EXPECT_EQ(m_library->rowCount(), 3);
    EXPECT_EQ(m_library->row(key)->Filename, m_dir.file(QStringLiteral("scan/Tsitsanis - Kyriaki.wav")));
    EXPECT_EQ(m_library->row(key)->Title, title);
    window().grid()->setFocus();
    QTest::keyClick(window().grid(), Qt::Key_Down);
    // Moving off the row puts the change mark in front of the unchanged title.
    EXPECT_EQ(m_library->row(key)->Title, QString(kChangeMark) + title);

    // Leaving the browser with Cancel changes nothing.
    QTimer::singleShot(200, m_window.get(), [this] {
        if (auto* b = m_window->findChild<Tpreview*>())
            b->findChild<QToolButton*>(QStringLiteral("SpeedButton4"))->click();
    });
    QTest::keyClick(window().grid(), Qt::Key_Insert, Qt::ShiftModifier);
    // The row count stays 3 after Cancel.
    EXPECT_EQ(m_library->rowCount(), 3);
}

TEST_F(RecorderImportTest, AFileThatCannotBePlayedIsPassedOverAndABadTagEndsTheInsertion) {
    // Files a to d show in this order; b is not audio and c's tag year "19x7" is no number.
    audioFile(QStringLiteral("scan/a - One.wav"));
    test::writeAll(m_dir.file(QStringLiteral("scan/b - Noise.wav")), "not audio at all");
    audioFile(QStringLiteral("scan/c - Two.wav"), test::id3v1("Two", "c", "", "19x7")); // a year no number
    audioFile(QStringLiteral("scan/d - Three.wav"));
    struct Case {
        const char* what;
        QList<int> lines;
        QStringList titles; // the grid afterwards
        const char* told;   // the notice's beginning
        const char* warned; // the warning's beginning
    } cases[] = {
        {"passed over",
         {0, 1, 3},
         {"One", "Three"},
         "A chosen file cannot be played and was passed over:",
         ""},
        {"bad tag", {2, 3}, {"One", "Three"}, "", "There is a bad audio file!"},
    };
    for (const Case& c : cases) {
        // Fresh answers for each case, since told and warnings are checked from their first entry.
        m_answers = Answers{};
        window().synClick();
        chooseInBrowserWhenShown(c.lines);
        window().findChild<QToolButton*>(QStringLiteral("OpB"))->click();
        QStringList titles = gridTitles();
        titles.removeAll(QString()); // the new track the bad file left without audio
        EXPECT_EQ(titles, c.titles) << c.what;
        // An empty expectation compares left(0), which is empty, so it passes for any text; the
        // count check below pins that exactly one message came.
        EXPECT_EQ(m_answers.told.value(0).left(int(qstrlen(c.told))), QString::fromLatin1(c.told)) << c.what;
        EXPECT_EQ(m_answers.warnings.value(0).left(int(qstrlen(c.warned))), QString::fromLatin1(c.warned))
            << c.what;
        EXPECT_EQ(m_answers.told.size() + m_answers.warnings.size(), 1) << c.what;
    }
}

TEST_F(RecorderImportTest, TheExtractorsFileGoesIntoTheTrackUnderANewRecordingName) {
    // the program as the settings' chooser gives it: a path with a space
    const QString ripper = m_dir.file(QStringLiteral("the ripper/rip.sh"));
    // A script that exits at once; the owner gets read, write and execute so it can be started.
    test::writeAll(ripper, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(ripper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The extractor path goes into radio.ini with CRLF line ends before the window is built and
    // reads it.
    test::writeAll(m_dir.file(QStringLiteral("radio.ini")),
                   "[General Settings]\r\naudio extractor=" + ripper.toUtf8() + "\r\n");
    // A track with no file for the extracted audio to go into.
    const qint32 key = addTrack(QStringLiteral("Song"));
    window();
    auto* fromExt = window().findChild<QToolButton*>(QStringLiteral("FROMext"));
    ASSERT_TRUE(fromExt->isEnabled());

    struct Case {
        const char* what;
        bool ok;
        bool fileThere;
        QString filename; // the track's file afterwards
        QStringList told;
    } cases[] = {
        {"cancelled", false, true, QString(), {}},
        {"no file", true, false, QString(), {"I can't find audio track from external audio extractor"}},
        {"taken", true, true, m_dir.file(QStringLiteral("disk/_Pop/2.wav")), {}},
    };
    for (const Case& c : cases) {
        // Each case starts with the extracted file removed, and written again only where the case
        // wants it.
        const QString extracted = m_dir.file(QStringLiteral("the ripper/track01.wav"));
        QFile::remove(extracted);
        if (c.fileThere) audioFile(QStringLiteral("the ripper/track01.wav"));
        // The single reply answers the "press OK" question.
        m_answers = Answers{{c.ok}, {}, {}, {}};
        fromExt->click();
        // The question is asked exactly once per case, whatever the answer.
        EXPECT_EQ(m_answers.asked, (QStringList{"When you finish audio extraction press OK"})) << c.what;
        EXPECT_EQ(m_answers.told, c.told) << c.what;
        EXPECT_TRUE(m_answers.warnings.isEmpty()) << c.what << m_answers.warnings.join(' ').toStdString();
        EXPECT_EQ(m_library->row(key)->Filename, c.filename) << c.what;
    }
    // After the last case the track has the file's end and keeps its title.
    EXPECT_EQ(m_library->row(key)->End, 200);
    EXPECT_EQ(m_library->row(key)->Title, QStringLiteral("Song"));
    // The extracted file is moved away, not left beside the extractor.
    EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("the ripper/track01.wav"))));
    EXPECT_TRUE(QFile::exists(m_dir.file(QStringLiteral("disk/_Pop/2.wav"))));
    EXPECT_EQ(IniFile(m_dir.file(QStringLiteral("radio.ini")))
                  .readString(QStringLiteral("Filename"), QStringLiteral("Num")),
              QStringLiteral("2")); // the name is taken before the list of files is looked at
}

// The name becomes the test's suffix; sure answers the first Del question and deleteAudio the
// second.
struct DeleteCase {
    const char* name;
    bool sure;
    bool deleteAudio;
};

class DeleteTracks : public RecorderImportTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTracks, DelOnMarkedRowsRemovesTheRowsTheirEntriesAndOnRequestTheirFiles) {
    // Three tracks, each with its own audio file, added in grid order Alpha, Beta, Gamma.
    const QString a = audioFile(QStringLiteral("audio/a.wav")), b = audioFile(QStringLiteral("audio/b.wav")),
                  c = audioFile(QStringLiteral("audio/c.wav"));
    const qint32 alpha = addTrack(QStringLiteral("Alpha"), a), beta = addTrack(QStringLiteral("Beta"), b),
                 gamma = addTrack(QStringLiteral("Gamma"), c);
    // A past music day, today's music and a future commercials day, each listing some of the three
    // tracks.
    const QString past = dayFile(-3, DayKind::Music), today = dayFile(0, DayKind::Music),
                  future = dayFile(2, DayKind::Commercials);
    writeDayFile(past, {entry(alpha, a), entry(beta, b), entry(gamma, c)});
    writeDayFile(today, {entry(gamma, c), entry(beta, b)});
    writeDayFile(future, {entry(alpha, a)});

    // Rows 0 and 2 are Alpha and Gamma; Beta stays unselected.
    selectRows({0, 2});
    window().grid()->setFocus();
    // With No to the first question the second reply is never used.
    m_answers.replies = {GetParam().sure, GetParam().deleteAudio};
    QTest::keyClick(window().grid(), Qt::Key_Delete);

    const bool gone = GetParam().sure;
    QStringList asked{"Audio track will be deleted. Are you sure?"};
    // The question on the audio files is asked only after Yes.
    if (gone) asked << "Do you want to delete corresponding audio files?";
    EXPECT_EQ(m_answers.asked, asked);
    EXPECT_TRUE(m_answers.warnings.isEmpty()) << m_answers.warnings.join(' ').toStdString();
    EXPECT_EQ(gridTitles(), gone ? QStringList{"Beta"} : (QStringList{"Alpha", "Beta", "Gamma"}));
    // Deletion also removes entries from past days, keeping the order of the rest.
    EXPECT_EQ(keysIn(past), gone ? QList<qint32>{beta} : (QList<qint32>{alpha, beta, gamma}));
    EXPECT_EQ(keysIn(today), gone ? QList<qint32>{beta} : (QList<qint32>{gamma, beta}));
    // The future file held only Alpha; keysIn gives an empty list whether the file is emptied or
    // gone.
    EXPECT_EQ(keysIn(future), gone ? QList<qint32>{} : QList<qint32>{alpha});
    const bool filesGone = gone && GetParam().deleteAudio;
    EXPECT_EQ(QFile::exists(a), !filesGone);
    EXPECT_EQ(QFile::exists(c), !filesGone);
    // Beta was not selected, so its file stays in every case.
    EXPECT_TRUE(QFile::exists(b));
}

// The suffixes No, YesKeepFiles and YesWithFiles come from each case's name.
INSTANTIATE_TEST_SUITE_P(Answers, DeleteTracks,
                         testing::Values(DeleteCase{"No", false, false},
                                         DeleteCase{"YesKeepFiles", true, false},
                                         DeleteCase{"YesWithFiles", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// The parameter is the reply to the question asked at Exit.
class ExitRefresh : public RecorderImportTest, public testing::WithParamInterface<bool> {};

TEST_P(ExitRefresh, ExitRefreshesTodaysAndLaterSchedulesOfAMarkedTrackAndLeavesPastDates) {
    const QString oldFile = audioFile(QStringLiteral("audio/old.wav"));
    const QString newFile = audioFile(QStringLiteral("audio/new.wav"));
    // The song already carries the change mark, and its new file, start 20 and end 180 differ from
    // the entries' old file, 10 and 190, so a refresh shows.
    LibraryRow song;
    song.Title = QString(kChangeMark) + QStringLiteral("Song");
    song.Artist = QStringLiteral("Singer");
    song.Kind = QStringLiteral("Pop");
    song.Year = 2001;
    song.Filename = newFile;
    song.Start = 20;
    song.End = 180;
    const qint32 key = m_library->append(song);
    const qint32 other = addTrack(QStringLiteral("Other"), oldFile);
    // Yesterday, today, tomorrow and a file in the data folder whose name is no date.
    const QString yesterday = dayFile(-1, DayKind::Music), today = dayFile(0, DayKind::Music),
                  tomorrow = dayFile(1, DayKind::Commercials),
                  copy = m_dir.file(QStringLiteral("data/copy1"));
    // Each file lists the marked track twice around another track's entry, to show every entry of
    // the track is refreshed and its neighbour is not.
    for (const QString& f : {yesterday, today, tomorrow, copy})
        writeDayFile(f, {entry(key, oldFile), entry(other, oldFile), entry(key, oldFile)});
    // A byte snapshot, so an untouched file can be compared exactly.
    QMap<QString, QByteArray> before;
    for (const QString& f : {yesterday, today, tomorrow, copy})
        before[f] = test::readAll(f);

    m_answers.replies = {GetParam()};
    // Exit closes the window whether the answer is Yes or No.
    window().findChild<QToolButton*>(QStringLiteral("exitB"))->click();
    EXPECT_EQ(m_answers.asked, QStringList{"Updating audio tracks?"});
    EXPECT_FALSE(window().isVisible());
    // Yesterday's file stays byte for byte in both cases.
    EXPECT_EQ(test::readAll(yesterday), before[yesterday]);
    if (!GetParam()) { // No: nothing changes, the mark stays for the next Exit
        for (const QString& f : {today, tomorrow, copy})
            EXPECT_EQ(test::readAll(f), before[f]) << f.toStdString();
        EXPECT_EQ(m_library->row(key)->Title, song.Title);
        return;
    }
    for (const QString& f : {today, tomorrow, copy}) {
        const std::optional<DayFile> day = readDayFile(f);
        ASSERT_TRUE(day);
        const QList<ScheduleRecord>& records = day->records;
        ASSERT_EQ(records.size(), 3) << f.toStdString();
        // Entries 0 and 2 belong to the marked track and take its new file, start, end and display
        // line.
        for (int i : {0, 2}) {
            EXPECT_EQ(records[i].file, newFile);
            EXPECT_EQ(records[i].start, 20);
            EXPECT_EQ(records[i].end, 180);
            // The line is built from the title without the mark, the artist and the kind.
            EXPECT_EQ(records[i].line,
                      displayLine(QStringLiteral("Song"), QStringLiteral("Singer"), QStringLiteral("Pop")));
        }
        EXPECT_EQ(records[1], entry(other, oldFile)); // another track's entry is left as it was
    }
    // A refresh removes the change mark from the title.
    EXPECT_EQ(m_library->row(key)->Title, QStringLiteral("Song"));
}

// The suffixes are Yes and No.
INSTANTIATE_TEST_SUITE_P(Answers, ExitRefresh, testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Yes" : "No"; });

TEST_F(RecorderImportTest, TheTagCodePageIsChosenInTheSettingsAndReadsTheTagsOfTheNextImport) {
    // every code page offered is one the import can read tags in
    for (const auto& [name, covers] : tagCodePageChoices())
        EXPECT_TRUE(TagCodePage::named(name)) << name.toStdString();

    // A code page written by hand in radio.ini before the window reads it.
    test::writeAll(m_dir.file(QStringLiteral("radio.ini")), "[General Settings]\r\ntag code page=CP1253\r\n");
    // "Привет" by "Кино" in Windows-1251
    audioFile(QStringLiteral("scan/song.wav"), test::id3v1("\xCF\xF0\xE8\xE2\xE5\xF2", "\xCA\xE8\xED\xEE"));
    window();
    // The settings dialog already exists as a child of the window, found by its object name.
    auto* dialog = window().findChild<QDialog*>(QStringLiteral("Tryumiseis"));
    auto* page = dialog->findChild<QComboBox*>(QStringLiteral("tagCodePage"));
    EXPECT_EQ(page->currentText(), QStringLiteral("CP1253")); // a name set by hand is kept as it is
    // A zero-delay timer fires inside the dialog's loop that settingsClick starts.
    QTimer::singleShot(0, dialog, [page, dialog] {            // Cancel puts the noted page back
        page->setCurrentIndex(page->findData(QStringLiteral("KOI8-R")));
        dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    window().settingsClick();
    // Cancel leaves both the setting and the combo box at CP1253.
    EXPECT_EQ(window().settings().tagCodePage, QStringLiteral("CP1253"));
    EXPECT_EQ(page->currentText(), QStringLiteral("CP1253"));
    QTimer::singleShot(0, dialog, [page, dialog] {
        // The combo box's items carry the page name as their data, found with findData.
        page->setCurrentIndex(page->findData(QStringLiteral("windows-1251")));
        dialog->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    });
    window().settingsClick();
    EXPECT_EQ(window().settings().tagCodePage, QStringLiteral("windows-1251"));

    // The next import decodes the tag's bytes with the page just chosen.
    window().synClick();
    chooseInBrowserWhenShown({0});
    window().findChild<QToolButton*>(QStringLiteral("OpB"))->click();
    EXPECT_EQ(window().editor().currentRow()->Title, QStringLiteral("Привет"));
    EXPECT_EQ(window().editor().currentRow()->Artist, QStringLiteral("Кино"));
    // The chosen page is in radio.ini once the window has closed.
    window().close();
    EXPECT_EQ(IniFile(m_dir.file(QStringLiteral("radio.ini")))
                  .readString(QStringLiteral("General Settings"), QStringLiteral("tag code page")),
              QStringLiteral("windows-1251"));
}

// `recorder --import` through the program: its summary on the output and its exit status.
TEST(RecorderImportCommand, TheProgramPrintsItsSummaryAndExitStatus) {
    // The library with the kind Laiko is created in its own scope, so the test holds no open
    // library while the program runs.
    TempFolder dir;
    {
        LibraryDatabase library(dir.path());
        library.addKind(QStringLiteral("Laiko"));
    }
    // Two WAV files and one text file: 3 files, of which 2 can be imported and 1 is skipped.
    test::writeAll(dir.file(QStringLiteral("in/Kazantzidis - Ximeroni.wav")), test::wavBytes(300));
    test::writeAll(dir.file(QStringLiteral("in/Tsitsanis - Kyriaki.wav")), test::wavBytes(300));
    test::writeAll(dir.file(QStringLiteral("in/notes.txt")), "not audio");
    const QString in = dir.file(QStringLiteral("in"));
    // The cases share the folder and library, so their order counts: the second run finds both
    // tracks from the first.
    struct Case {
        QStringList args;
        int exit;
        QStringList out; // lines the summary holds
        const char* err; // a text the error stream holds
    } cases[] = {
        {{"--import", in},
         0,
         {"Imported 2 of 3 files from " + in, "Already in the library by file name: 0", "Skipped: 1"},
         "Importing 3 files"},
        // again: nothing new, the skipped file again
        {{"--import", in},
         1,
         {"Imported 0 of 3 files from " + in, "Already in the library by file name: 2"},
         "nothing could be imported"},
        {{"--import", in, "--kind", "Jazz"}, 2, {}, "not in the list of kinds"},
        {{"--import", dir.file(QStringLiteral("none"))}, 2, {}, "is no folder"},
    };
    for (const Case& c : cases) {
        QProcess recorder;
        // The program runs in the temp folder, where the library was created.
        recorder.setWorkingDirectory(dir.path());
        recorder.start(QStringLiteral(VELTRA_RECORDER_BIN), c.args);
        // A program that hangs fails the test here after 60 seconds instead of blocking it.
        ASSERT_TRUE(recorder.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(recorder.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(recorder.readAllStandardError());
        EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(recorder.exitCode(), c.exit) << c.args.join(' ').toStdString() << "\n" << err.toStdString();
        // Each expected summary line must be a whole line of the output.
        for (const QString& line : c.out)
            EXPECT_TRUE(out.split(QLatin1Char('\n')).contains(line)) << line.toStdString() << "\n"
                                                                     << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.err))) << err.toStdString();
    }
    // After all runs the library holds only the 2 tracks from the first run.
    LibraryDatabase library(dir.path());
    EXPECT_EQ(library.rowCount(), 2);
    // With no --kind given, the track got Laiko, the library's only kind.
    EXPECT_EQ(library.row(library.keys(QStringLiteral("Title")).front())->Kind, QStringLiteral("Laiko"));
}

} // namespace
