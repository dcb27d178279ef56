// The library pane: the search with its questions (from the first row of what the grid shows, every
// field that begins with the text, letters A to Z in either case), the kind chooser and "All", the
// ordering by a column title (also of the chosen kind's rows), and the column titles readable in their
// columns.
#include "playout/window/librarypane.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace veltra::playout::test {
namespace {

// Tests the library pane of the main window over six rows of three named kinds plus an "Empty"
// kind that gets no row. SetUp adds the kinds and rows to the database before opening the window,
// and the helpers then read and drive the grid only through LibraryPane. Each search case resets
// the pane to "All" and to ordering by title, picks a kind if it has one, and answers the pane's
// questions from a scripted queue. The prompt stub records every question and notice, so a test
// can check the order of the stops as well as where the search ends.
class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        // "Empty" is given no row below, so the tests can show a kind with nothing in it.
        for (const char* k : {"Rock", "Greek", "Empty"})
            s.db->addKind(QString::fromUtf8(k));
        add("Yesterday", "Beatles", "Pop");
        add("Hello", "YES", "Rock");
        add("Say yes", "Someone", "Pop");
        add("Ελπίδα", "Τραγουδίστρια", "Greek");
        // Abc holds "yes" only at the start of its album field and Zebra only at the start of
        // Synueths, so a search that stops at them proves that fields other than the title are
        // searched.
        add("Abc", "Nobody", "Pop", [](LibraryRow& r) { r.Diskos = QStringLiteral("yes album"); });
        add("Zebra", "Z", "Rock", [](LibraryRow& r) { r.Synueths = QStringLiteral("Yesman"); });
        // The window is opened only once every kind and row is already in the database.
        s.open(at(10, 1));
    }
    // The optional callback lets a row set fields that the parameters do not cover; an empty
    // function is skipped.
    void add(const char* title, const char* artist, const char* kind,
             const std::function<void(LibraryRow&)>& more = {}) {
        LibraryRow r;
        r.Title = QString::fromUtf8(title);
        r.Artist = QString::fromUtf8(artist);
        r.Kind = QString::fromUtf8(kind);
        r.End = 180000;
        r.Filename = s.dir.file(QStringLiteral("audio/none.wav"));
        if (more) more(r);
        s.db->append(r);
    }
    LibraryPane& pane() { return s.form->libraryPane(); }
    QStringList shownTitles() {
        QStringList t;
        for (int r = 0; r < pane().rowCount(); ++r)
            t.append(pane().cellText(r, 0));
        return t;
    }
    QString currentTitle() {
        const auto r = pane().currentRow();
        return r ? r->Title : QStringLiteral("<none>");
    }
    void showKind(const char* kind) {
        auto* chooser = child<QComboBox>(pane(), "DBLookupComboBox1");
        const int i = chooser->findText(QString::fromUtf8(kind));
        ASSERT_GE(i, 0) << kind;
        // The signal is emitted directly because activated is what a user's choice sends, and
        // setCurrentIndex on its own would not emit it.
        emit chooser->activated(i);
    }
    WindowStation s;
};

TEST_F(Library, SearchAsksAtEveryRowThatBeginsWithTheTextFromTheFirstRow) {
    struct Case {
        const char* name;
        const char* text;
        const char* kind; // nullptr: every kind
        std::deque<bool> answers;
        QStringList asked; // the current row at each "Continue Search?"
        const char* endsAt;
    };
    // Ordered by title (code points): Abc, Hello, Say yes, Yesterday, Zebra, Ελπίδα.
    const Case cases[] = {
        {"every field, either case of A-Z",
         "yes",
         nullptr,
         {true, true, true, true},
         {"Abc", "Hello", "Yesterday", "Zebra"},
         "Ελπίδα"},
        {"upper-case text", "YES", nullptr, {}, {"Abc", "Hello", "Yesterday", "Zebra"}, "Ελπίδα"},
        {"No stops at the match", "yes", nullptr, {false}, {"Abc"}, "Abc"},
        {"only the chosen kind", "yes", "Rock", {}, {"Hello", "Zebra"}, "Zebra"},
        {"the kind field too", "roc", nullptr, {}, {"Hello", "Zebra"}, "Ελπίδα"},
        {"not found", "qqq", nullptr, {}, {}, "Ελπίδα"},
        {"Greek letters keep their case", "ελ", nullptr, {}, {}, "Ελπίδα"},
        {"Greek in the same case", "Ελ", nullptr, {false}, {"Ελπίδα"}, "Ελπίδα"},
        {"empty text matches every row", "", nullptr, {true, false}, {"Abc", "Hello"}, "Hello"},
    };
    // Every case starts again from "All" ordered by title, so no case depends on the kind or
    // current row left by the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane().SpeedButton10Click();
        pane().DBGrid1TitleClick(0);
        if (c.kind) showKind(c.kind);
        // The last row is made current so that a search which began at the current row would give
        // a different list of stops.
        pane().selectRow(pane().rowCount() - 1); // the search starts at the first row, not here
        s.prompts.asked.clear();
        s.prompts.told.clear();
        // The stub takes one answer per question, and the cases with an empty queue still list
        // several stops, so a question with no scripted answer continues the search.
        s.prompts.answers = c.answers;
        QStringList at;
        // For "yes" this records Abc (album), Hello (artist YES), Yesterday (title) and Zebra
        // (Synueths). Say yes is skipped because no field of it begins with the text, and after
        // Zebra the search runs on to Ελπίδα, the last row.
        s.prompts.onConfirm = [&] {
            at.append(currentTitle());
            EXPECT_FALSE(pane().grid()->isHidden()); // the operator sees the match
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        };
        pane().searchField()->setText(QString::fromUtf8(c.text));
        pane().searchNOW();
        s.prompts.onConfirm = nullptr;
        EXPECT_EQ(at, c.asked);
        // Each recorded stop asked exactly one question, and every search ends with a single "End
        // of Search" notice, even one stopped by a No.
        EXPECT_EQ(s.prompts.asked, QStringList(at.size(), QStringLiteral("Continue Search?")));
        EXPECT_EQ(s.prompts.told, QStringList{QStringLiteral("End of Search")});
        EXPECT_EQ(currentTitle(), QString::fromUtf8(c.endsAt));
        EXPECT_FALSE(pane().grid()->isHidden());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// "hel" begins only Hello's title, so each search asks once and then runs to the last row; the
// button run doubles both counts.
TEST_F(Library, EnterInTheSearchFieldAndTheSearchButtonSearch) {
    QTest::keyClicks(pane().searchField(), QStringLiteral("hel"));
    QTest::keyClick(pane().searchField(), Qt::Key_Return);
    EXPECT_EQ(s.prompts.asked, QStringList{QStringLiteral("Continue Search?")});
    EXPECT_EQ(currentTitle(), "Ελπίδα");
    child<QToolButton>(pane(), "SpeedButton12")->click();
    EXPECT_EQ(s.prompts.asked.size(), 2);
    EXPECT_EQ(s.prompts.told.size(), 2);
}

TEST_F(Library, KindChooserShowsOneKindAndAllShowsEveryRowInTheSameOrdering) {
    auto* chooser = child<QComboBox>(pane(), "DBLookupComboBox1");
    QStringList kinds;
    for (int i = 0; i < chooser->count(); ++i)
        kinds.append(chooser->itemText(i));
    EXPECT_EQ(kinds, s.db->kinds());

    // indexOf returns a qsizetype, while selectRow takes an int.
    pane().selectRow(int(shownTitles().indexOf(QStringLiteral("Zebra"))));
    showKind("Rock");
    EXPECT_EQ(shownTitles(), (QStringList{"Hello", "Zebra"}));
    EXPECT_EQ(currentTitle(), "Zebra"); // a shown row stays current
    showKind("Pop");
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Say yes", "Abc"}));
    EXPECT_EQ(currentTitle(), "Yesterday"); // otherwise the first row

    child<QToolButton>(pane(), "SpeedButton10")->click(); // "All"
    EXPECT_EQ(shownTitles(),
              (QStringList{"Ελπίδα", "Yesterday", "Say yes", "Abc", "Hello", "Zebra"})); // by kind
    EXPECT_EQ(currentTitle(), "Yesterday");
    // After "All", the kind chooser shows no kind at all.
    EXPECT_EQ(chooser->currentIndex(), -1);

    // A kind without tracks: no row, nothing current, nothing to play.
    showKind("Empty");
    EXPECT_EQ(pane().rowCount(), 0);
    EXPECT_FALSE(pane().currentRow());
    const engine::Mark before = s.engine().mark();
    // With no current row, F4 leaves the engine's mark unchanged.
    s.form->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
    EXPECT_EQ(s.engine().mark(), before);
    pane().SpeedButton10Click();
    EXPECT_EQ(pane().rowCount(), 6);
    // After the empty kind no row was current, so "All" makes its first row current, and that is
    // Ελπίδα in the ordering by kind.
    EXPECT_EQ(currentTitle(), "Ελπίδα");
}

TEST_F(Library, ColumnTitleOrdersByItsFieldExceptTheLengthAlsoWithinTheChosenKind) {
    const QStringList byTitle{"Abc", "Hello", "Say yes", "Yesterday", "Zebra", "Ελπίδα"};
    EXPECT_EQ(shownTitles(), byTitle);
    QHeaderView* header = pane().grid()->horizontalHeader();
    // The click lands 5 pixels inside the left edge of the column's section, at half the header's
    // height, so it falls on that column's title and not on a section border.
    const auto clickTitle = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    clickTitle(1); // Artist/Customer
    // By artist, in code point order: Beatles, Nobody, Someone, YES, Z, and then the Greek artist.
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Abc", "Say yes", "Hello", "Zebra", "Ελπίδα"}));
    clickTitle(4); // Length: no ordering
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Abc", "Say yes", "Hello", "Zebra", "Ελπίδα"}));
    clickTitle(0);
    EXPECT_EQ(shownTitles(), byTitle);

    // With a kind chosen, a title orders that kind's rows; "All" keeps the ordering; choosing a kind
    // orders by kind again.
    showKind("Pop");
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Say yes", "Abc"}));
    clickTitle(0);
    EXPECT_EQ(shownTitles(), (QStringList{"Abc", "Say yes", "Yesterday"}));
    clickTitle(1);
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Abc", "Say yes"}));
    clickTitle(4);
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Abc", "Say yes"}));
    child<QToolButton>(pane(), "SpeedButton10")->click();
    // "All" keeps the artist ordering set while Pop was chosen and applies it to every row.
    EXPECT_EQ(shownTitles(), (QStringList{"Yesterday", "Abc", "Say yes", "Hello", "Zebra", "Ελπίδα"}));
    showKind("Rock");
    // Choosing a kind orders its rows by kind again, so the artist ordering is dropped.
    EXPECT_EQ(shownTitles(), (QStringList{"Hello", "Zebra"}));
}

TEST_F(Library, EveryColumnTitleFitsItsColumnInTheGridsOrder) {
    EXPECT_EQ(pane().columnTitles(),
              (QStringList{"Title", "Artist/Customer", "Kind", "Year", "Length", "CD title",
                           "Songwritter/trans.", "Composer/arr.", "Beats", "File name"}));
    QHeaderView* header = pane().grid()->horizontalHeader();
    const QFontMetrics metrics(header->font());
    // The style's header margin is counted on both sides of the title before it is compared with
    // the section's width.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        const QString title = header->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(title, pane().columnTitles()[c]);
        EXPECT_LE(metrics.horizontalAdvance(title) + 2 * margin, header->sectionSize(c))
            << title.toStdString();
    }
    // The columns up to the length stay in the grid's width at 800 x 600.
    EXPECT_LE(header->sectionViewportPosition(4) + header->sectionSize(4),
              pane().grid()->width() - 2 * pane().grid()->frameWidth());
}

} // namespace
} // namespace veltra::playout::test
