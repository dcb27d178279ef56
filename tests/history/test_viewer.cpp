// The viewer window as the operator uses it: its controls, Search, the export and printing without a
// printer. Message boxes and file choosers are replaced by answers the test gives.
#include "history/window/hist.h"
#include "historyfixture.h"
#include "manual/helpwindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::hist;
using veltra::test::entry;
using veltra::test::TempFolder;

// Readable failure messages.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QLatin1Char('|')).toStdString() << ']';
}

namespace {

// The form gets this day as its clock, which fixes the start date and the export file name. The
// fixture also has entries on the day before and the day after.
const QDate kToday(2026, 12, 12);

// The answers the fake prompts give, and counters that show which prompts were raised and how
// often.
struct Answers {
    bool confirm = true;
    QString folder;
    QString pdf;
    QList<Volume> volumes;
    // A counter that stays at zero shows that a prompt was never raised.
    int confirmAsked = 0, folderAsked = 0, pdfAsked = 0;
    QStringList warnings;
};

// Every prompt reads its answer from the shared Answers. The export confirmation also checks the
// text shown to the operator.
class FakePrompts : public ViewerPrompts {
  public:
    explicit FakePrompts(Answers& a) : m_a(a) {}
    bool confirmExport(QWidget*, const QString& text) override {
        // The confirmation must show the stringTable text kTextInsertDiskette.
        EXPECT_EQ(text, QStringLiteral("Insert diskette and press OK when you ready"));
        ++m_a.confirmAsked;
        return m_a.confirm;
    }
    QString askExportFolder(QWidget*) override {
        ++m_a.folderAsked;
        return m_a.folder;
    }
    QString askPdfFile(QWidget*, const QString&) override {
        ++m_a.pdfAsked;
        return m_a.pdf;
    }
    void warn(QWidget*, const QString& text) override { m_a.warnings.append(text); }
    // The mounted media are whatever the test last put in Answers, so a test can add or take out a
    // medium between clicks.
    QList<Volume> volumes() override { return m_a.volumes; }
    // An empty printer name means there is no printer, which leads Print to ask for a PDF file
    // instead.
    QString printerName() override { return {}; }

  private:
    // Answers must outlive the prompts: m_answers is declared before m_form, so the form and the
    // prompts it owns are destroyed first.
    Answers& m_a;
};

class Viewer : public ::testing::Test {
  protected:
    // The history file is written before the form is built. The six entries include one the day
    // before and one the day after kToday, which Search must leave out.
    void SetUp() override {
        QList<HistoryRecord> h;
        h.append(entry(kToday.addDays(-1), QTime(23, 59, 59), kSong, QStringLiteral("Yesterday")));
        h.append(entry(kToday, QTime(6, 0, 0), kJingle, QStringLiteral("Station ID")));
        h.append(entry(kToday, QTime(6, 0, 5), kSong, QStringLiteral("Morning song")));
        h.append(entry(kToday, QTime(6, 3, 40), kCommercial, QStringLiteral("Bakery spot"),
                       QStringLiteral("Bakery")));
        h.append(entry(kToday, QTime(6, 4, 10), kSong, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234")));
        h.append(entry(kToday.addDays(1), QTime(0, 0, 1), kSong, QStringLiteral("Tomorrow")));
        // The fixture writes history.kvr into the session's folder.
        veltra::test::writeAll(m_folder.file(QStringLiteral("history.kvr")), veltra::test::historyBytes(h));
        m_form = std::make_unique<TForm1>(
            m_session, [] { return kToday; }, std::make_unique<FakePrompts>(m_answers));
        m_form->show();
    }
    // Looks a control up by its object name; a missing control is reported with that name.
    template <class W> W* child(const char* name) {
        W* w = m_form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { child<QToolButton>(name)->click(); }
    // Characters 8 to 37 of a row line are its title column, and trimming takes the padding off.
    QStringList titles() {
        QStringList t;
        for (const QString& row : m_form->rows())
            t.append(row.mid(8, 30).trimmed());
        return t;
    }

    // m_folder comes first because m_session is built from its path.
    TempFolder m_folder;
    HistorySession m_session{Installation(m_folder.path(), QStringLiteral("dd/MM/yyyy")),
                             QStringLiteral("HH:mm:ss")};
    Answers m_answers;
    std::unique_ptr<TForm1> m_form;
};

} // namespace

// Nothing is searched until Search is pressed. Music and commercials start checked, jingles
// unchecked.
TEST_F(Viewer, StartsEmptyOnTodayWithItsControls) {
    EXPECT_TRUE(m_form->rows().isEmpty());
    EXPECT_EQ(child<QDateEdit>("apo")->date(), kToday);
    EXPECT_TRUE(child<QCheckBox>("mus")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("adv")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("jin")->isChecked());
    EXPECT_EQ(m_form->size(), QSize(800, 600));
    EXPECT_EQ(child<QListWidget>("lista")->geometry(), QRect(64, 104, 676, 465));
    const std::pair<const char*, const char*> hints[] = {{"SpeedButton1", "Search history"},
                                                         {"SpeedButton4", "Save to diskette"},
                                                         {"SpeedButton3", "Print"},
                                                         {"ba", "Minimize VELTRA history"},
                                                         {"SpeedButton2", "Exit"}};
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(child<QToolButton>(name)->toolTip(), QString::fromLatin1(hint));
    EXPECT_FALSE(child<QListWidget>("ListBox2")->isVisible());
    EXPECT_EQ(m_form->shelp(3), QStringLiteral(" THAT EXECUTED AT "));
    // The picture goes to the test binary folder.
    m_form->grab().save(QStringLiteral(VELTRA_TEST_BIN "/history-viewer-empty.png"));
}

// The rows keep the order of the file. The last case repeats the third after an empty search, so a
// search after an empty result must fill the list again.
TEST_F(Viewer, SearchShowsTheCheckedKindsOfTheDateOnly) {
    struct Case {
        bool mus, adv, jin;
        QStringList want;
    };
    const Case cases[] = {
        {true, true, false, {"Morning song", "Bakery spot", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}},
        {false, false, true, {"Station ID"}},
        {true, true, true, {"Station ID", "Morning song", "Bakery spot", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}},
        {false, false, false, {}},
        {true, true, true, {"Station ID", "Morning song", "Bakery spot", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}},
    };
    for (const Case& c : cases) {
        child<QCheckBox>("mus")->setChecked(c.mus);
        child<QCheckBox>("adv")->setChecked(c.adv);
        child<QCheckBox>("jin")->setChecked(c.jin);
        click("SpeedButton1");
        EXPECT_EQ(titles(), c.want);
    }
    // A new date changes nothing until Search is pressed.
    child<QDateEdit>("apo")->setDate(kToday.addDays(1));
    // The list still shows the four rows of the last case because no search has run since the date
    // changed.
    EXPECT_EQ(titles().size(), 4);
    click("SpeedButton1");
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Tomorrow")});
    child<QDateEdit>("apo")->setDate(kToday);
    click("SpeedButton1");
    m_form->grab().save(QStringLiteral(VELTRA_TEST_BIN "/history-viewer.png"));
}

// When the confirmation is refused, no folder is asked for and nothing is written.
TEST_F(Viewer, ExportAsksForAFolderOnceAndRemembersIt) {
    m_answers.confirm = false;
    click("SpeedButton4");
    EXPECT_EQ(m_answers.folderAsked, 0);

    m_answers.confirm = true;
    const QString exports = m_folder.file(QStringLiteral("exports"));
    QDir().mkpath(exports);
    m_answers.folder = exports;
    click("SpeedButton4");
    // The file is named after the chosen date with dashes.
    const QString file = exports + QStringLiteral("/12-12-2026.txt");
    const QList<QByteArray> lines = veltra::test::readAll(file).split('\n');
    // The split gives 7 pieces: three head lines, three rows, and an empty piece after the last CR
    // LF.
    ASSERT_EQ(lines.size(), 7); // three head lines, three rows, and the end after the last CR LF
    EXPECT_EQ(lines[1], QByteArray("MUSIC, COMMERCIALS THAT EXECUTED AT 12/12/2026\r"));
    // A row is 149 characters plus the CR before its LF.
    EXPECT_EQ(lines[3].size(), 150);
    EXPECT_TRUE(m_form->statusText().contains(file));
    // With the default selection of music and commercials, three of the day's entries are listed.
    EXPECT_EQ(m_form->rows().size(), 3); // the export searched first

    // The folder is remembered, so a second export does not ask again.
    click("SpeedButton4");
    EXPECT_EQ(m_answers.folderAsked, 1);

    // A mounted removable medium comes first.
    const QString stick = m_folder.file(QStringLiteral("stick"));
    QDir().mkpath(stick);
    // A mounted removable medium is used before the remembered folder, and without a question.
    m_answers.volumes = {Volume{stick, true, true, false}};
    click("SpeedButton4");
    EXPECT_TRUE(QFile::exists(stick + QStringLiteral("/12-12-2026.txt")));
    EXPECT_TRUE(m_answers.warnings.isEmpty());

    // Taken out before the export: the operator is told, nothing else changes.
    QDir(stick).removeRecursively();
    click("SpeedButton4");
    EXPECT_EQ(m_answers.warnings.size(), 1);
}

// With no printer, Print asks once for a PDF file and writes a file that starts with the PDF
// signature.
TEST_F(Viewer, PrintWithoutAPrinterOffersAPdf) {
    const QString pdf = m_folder.file(QStringLiteral("report.pdf"));
    m_answers.pdf = pdf;
    click("SpeedButton3");
    EXPECT_EQ(m_answers.pdfAsked, 1);
    EXPECT_TRUE(veltra::test::readAll(pdf).startsWith("%PDF"));
    EXPECT_TRUE(m_form->statusText().contains(pdf));

    // Nothing selected: nothing to print, nothing asked.
    child<QCheckBox>("mus")->setChecked(false);
    child<QCheckBox>("adv")->setChecked(false);
    click("SpeedButton3");
    EXPECT_EQ(m_answers.pdfAsked, 1);
}

// A folder remembered in the ini file and a removable medium are both offered in the exportTo
// list.
TEST_F(Viewer, TheExportFolderCanBeChangedInTheWindow) {
    const QString stick = m_folder.file(QStringLiteral("stick"));
    const QString reports = m_folder.file(QStringLiteral("reports"));
    const QString other = m_folder.file(QStringLiteral("royalties"));
    for (const QString& f : {stick, reports, other})
        QDir().mkpath(f);
    // This is written after the form was built, so the list is only filled when an export runs.
    rememberExportFolder(m_session.iniPath(), reports);
    m_answers.volumes = {Volume{stick, true, true, false}};
    auto* choice = child<QComboBox>("exportTo");
    // The folder behind each item ("other" for the last one, which asks), and the items marked removable.
    const auto items = [&] {
        QStringList out;
        for (int i = 0; i < choice->count(); ++i) {
            const QString folder = choice->itemData(i).toString();
            out.append(folder.isEmpty() ? choice->itemText(i) : folder);
            if (choice->itemText(i).startsWith(QStringLiteral("Removable: ")))
                out.last() += QStringLiteral(" (removable)");
        }
        return out;
    };
    // setCurrentIndex does not emit activated, so the handler is called by hand, as an operator's
    // choice would.
    const auto take = [&](int index) {
        choice->setCurrentIndex(index);
        m_form->exportToActivated(index);
    };
    // Each check removes the file, so a later check sees only the newer export.
    const auto exported = [&](const QString& folder) {
        const QString file = folder + QStringLiteral("/12-12-2026.txt");
        const bool there = QFile::exists(file);
        QFile::remove(file);
        return there;
    };

    // The medium first, the remembered folder, and a new folder on request.
    click("SpeedButton4");
    EXPECT_EQ(items(), (QStringList{stick + QStringLiteral(" (removable)"), reports,
                                    QStringLiteral("Another folder...")}));
    EXPECT_TRUE(exported(stick));
    m_form->grab().save(QStringLiteral(VELTRA_TEST_BIN "/history-export-choice.png"));
    choice->showPopup();
    choice->view()->window()->grab().save(QStringLiteral(VELTRA_TEST_BIN "/history-export-choice-open.png"));
    choice->hidePopup();

    // The operator takes the remembered folder although the medium is in.
    take(1);
    click("SpeedButton4");
    EXPECT_TRUE(exported(reports));
    EXPECT_FALSE(exported(stick));

    // Another folder: asked, remembered in radio.ini, taken for this and later exports.
    m_answers.folder = other;
    // Choosing "Another folder..." asks at once, stores the answer in the ini file and makes it
    // the current export folder.
    take(2);
    EXPECT_EQ(m_answers.folderAsked, 1);
    EXPECT_EQ(rememberedExportFolder(m_session.iniPath()), other);
    EXPECT_EQ(m_form->exportFolder(), other);
    click("SpeedButton4");
    EXPECT_TRUE(exported(other));

    // Asked again and cancelled: the choice stays.
    m_answers.folder.clear();
    // A cancelled question leaves the earlier choice in place.
    take(choice->count() - 1);
    EXPECT_EQ(m_answers.folderAsked, 2);
    EXPECT_EQ(m_form->exportFolder(), other);

    // The medium chosen, then taken out: back to the remembered folder.
    take(0);
    EXPECT_EQ(m_form->exportFolder(), stick);
    m_answers.volumes.clear();
    click("SpeedButton4");
    EXPECT_TRUE(exported(other));
    EXPECT_EQ(items(), (QStringList{other, QStringLiteral("Another folder...")}));
    EXPECT_TRUE(m_answers.warnings.isEmpty());
}

// F1 and the help button both open the shared help window on history.html; the window is closed
// between the two ways.
TEST_F(Viewer, HelpOpensTheViewersPageOfTheManual) {
    for (const bool key : {true, false}) {
        SCOPED_TRACE(key ? "F1" : "the help button");
        if (key) {
            QTest::keyClick(m_form.get(), Qt::Key_F1);
        } else {
            click("help");
        }
        manual::HelpWindow* window = manual::helpWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->currentPage(), QStringLiteral("history.html"));
        EXPECT_TRUE(window->browser()->toPlainText().contains(QStringLiteral("Another folder...")));
        window->grab().save(QStringLiteral(VELTRA_TEST_BIN "/history-help.png"));
        window->close();
    }
    EXPECT_EQ(child<QToolButton>("help")->toolTip(), QStringLiteral("Help F1"));
}
