// The jingle slots and the producers' lists: a click on a slot's title puts the library's current row
// into the current producer's list (or says why it is too long), the producers' dialog adds, names,
// deletes and posts lists, and the current producer's ten titles follow the row chosen.
#include "playout/window/jinglepanel.h"
#include "playout/window/librarypane.h"
#include "playout/window/producers.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace veltra::playout::test {
namespace {

class Jingles : public ::testing::Test {
  protected:
    void SetUp() override {
        s.standard();
        s.db->addKind(QStringLiteral("Empty"));
        fits = s.track(QStringLiteral("Fits exactly"), QStringLiteral("VELTRA"), QStringLiteral("Jingle"), 16,
                       2600, 1000); // 1 s to 16 s: 15 s
        fake("Long jingle", 0, 20000, "audio/long.wav");
        fake("Late start", 20000, 34000, "audio/late.wav");
        fake("No file", 0, 5000, "");
        JingleList night;
        night.Titlos = QStringLiteral("Night Show");
        night.K[0] = s.songs[0];
        night.K[9] = s.songs[1];
        nightId = s.db->appendJingleList(night);
        s.open(at(10, 1));
        s.run(2000);
        morningId = s.form->producerId();
    }
    void fake(const char* title, qint32 start, qint32 end, const char* file) {
        LibraryRow r;
        r.Title = QString::fromLatin1(title);
        r.Kind = QStringLiteral("Jingle");
        r.Start = start;
        r.End = end;
        r.Filename = *file ? s.dir.file(QString::fromLatin1(file)) : QString();
        s.db->append(r);
    }
    LibraryPane& pane() { return s.form->libraryPane(); }
    void selectTitle(const QString& title) {
        for (int r = 0; r < pane().rowCount(); ++r)
            if (pane().cellText(r, 0) == title) return pane().selectRow(r);
        ADD_FAILURE() << "no row " << title.toStdString();
    }
    QLineEdit* titleField(int slot) {
        return child<QLineEdit>(*s.form,
                                slot == 0 ? "edit10" : qPrintable(QStringLiteral("Edit%1").arg(slot)));
    }
    QStringList titles() {
        QStringList t;
        for (int n = 0; n < 10; ++n)
            t.append(titleField(n)->text());
        return t;
    }
    std::optional<qint32> key(qint32 list, int slot) { return s.db->jingleList(list)->K[std::size_t(slot)]; }
    QStringList listTitles() {
        QStringList t;
        for (const JingleList& l : s.db->jingleLists())
            t.append(l.Titlos);
        return t;
    }

    WindowStation s;
    qint32 fits = 0, nightId = 0, morningId = 0;
};

TEST_F(Jingles, ClickOnASlotTitlePutsTheLibraryRowThereWhenItIsShortEnough) {
    ASSERT_NE(morningId, 0);
    ASSERT_EQ(titleField(0)->text(), "Jingle 0");
    struct Case {
        const char* row;
        const char* Shma;
        int slot;
        const char* message; // nullptr: none
        bool written;
    };
    const Case cases[] = {
        {"Long jingle", "15", 4, "Unfortunally is not possible to insert jingle bigger than 15''", false},
        {"Late start", "10", 0, "Unfortunally is not possible to insert jingle bigger than 10''", false},
        {"No file", "15", 6, nullptr, false},
        {"Fits exactly", "15", 5, nullptr, true}, // 15 s of 15
        {"Late start", "15", 0, nullptr, true},   // 14 s, though it ends at 34 s
        {"Long jingle", "30", 8, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        s.engine().settings.Shma = QString::fromLatin1(c.Shma);
        selectTitle(QString::fromLatin1(c.row));
        const qint32 aa = pane().currentRow()->Aa;
        const std::optional<qint32> before = key(morningId, c.slot);
        const QString shown = titleField(c.slot)->text();
        s.prompts.told.clear();
        QTest::mouseClick(titleField(c.slot), Qt::LeftButton);
        EXPECT_EQ(s.prompts.told, c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList{});
        EXPECT_EQ(key(morningId, c.slot), c.written ? std::optional<qint32>(aa) : before);
        EXPECT_EQ(titleField(c.slot)->text(), c.written ? QString::fromLatin1(c.row) : shown);
        EXPECT_EQ(s.form->producerId(), morningId);
    }
    EXPECT_EQ(key(nightId, 5), std::nullopt); // only the current producer's list changed

    // The engine plays what the slot now holds.
    s.form->FormKeyDown(Qt::Key_5, Qt::KeypadModifier);
    EXPECT_TRUE(s.engine().playerj().isPlaying());
    EXPECT_EQ(s.engine().jingleKey(), 96 + 5);
}

TEST_F(Jingles, NoRowInTheLibraryGridPutsNothing) {
    pane().DBLookupComboBox1Click(QStringLiteral("Empty"));
    ASSERT_EQ(pane().rowCount(), 0);
    const QStringList before = titles();
    QTest::mouseClick(titleField(3), Qt::LeftButton);
    EXPECT_EQ(titles(), before);
    EXPECT_EQ(key(morningId, 3), std::nullopt);
    EXPECT_TRUE(s.prompts.told.isEmpty());
}

TEST_F(Jingles, AnotherProducerBringsItsTenTitles) {
    const QStringList morning{"Jingle 0", "Jingle 1", "Jingle 2", "", "", "", "", "Jingle 0", "", ""};
    const QStringList night{"Song 0", "", "", "", "", "", "", "", "", "Song 1"};
    EXPECT_EQ(titles(), morning);
    auto* chooser = child<QComboBox>(*s.form, "DBGrid2");
    emit chooser->activated(chooser->findText(QStringLiteral("Night Show")));
    EXPECT_EQ(s.form->producerId(), nightId);
    EXPECT_EQ(titles(), night);

    // The same through the producers' dialog: a click on a row of its grid.
    Tproducers& d = s.form->producersDialog();
    d.reload(s.form->producerId());
    d.show();
    auto* grid = child<QTableWidget>(d, "DBGrid1");
    const QRect morningCell = grid->visualItemRect(grid->findItems(QStringLiteral("Morning Show"), {})[0]);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, morningCell.center());
    EXPECT_EQ(s.form->producerId(), morningId);
    EXPECT_EQ(titles(), morning);
    d.hide();
}

TEST_F(Jingles, ATitleThatDoesNotFitKeepsItsBeginning) {
    const QString title = QStringLiteral("You are listening to Veltra FM");
    JingleList list;
    list.Titlos = QStringLiteral("Long Titles");
    list.K[0] = s.track(title, QStringLiteral("VELTRA"), QStringLiteral("Jingle"), 3, 2000);
    s.db->appendJingleList(list);
    s.form->chooseProducer(s.db->jingleLists().front().id); // "Long Titles", first by name
    QLineEdit* field = titleField(0);
    ASSERT_EQ(field->text(), title);
    ASSERT_GT(field->fontMetrics().horizontalAdvance(title), field->width()) << "the title fits: no case";

    // What the field shows, beside a field of the same look that holds only the title's first words.
    QLineEdit beginning(field->parentWidget());
    beginning.setReadOnly(true);
    beginning.setFont(field->font());
    beginning.setStyleSheet(field->styleSheet());
    beginning.setGeometry(field->geometry());
    beginning.setText(QStringLiteral("You are listening"));
    const QImage shown = field->grab().toImage();
    const QImage expected = beginning.grab().toImage();
    const int words = field->fontMetrics().horizontalAdvance(QStringLiteral("You are listenin"));
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown.copy(0, 0, std::min(words, shown.width()), shown.height()),
              expected.copy(0, 0, std::min(words, expected.width()), expected.height()))
        << "the field shows another part of the title than its beginning";
}

class Producers : public Jingles {
  protected:
    void SetUp() override {
        Jingles::SetUp();
        d = &s.form->producersDialog();
        d->reload(morningId);
        d->show();
        grid = child<QTableWidget>(*d, "DBGrid1");
    }
    void click(const char* button) { child<QToolButton>(*d, button)->click(); }
    QLineEdit* editor() {
        return qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(grid->currentRow(), 0)));
    }
    Tproducers* d = nullptr;
    QTableWidget* grid = nullptr;
};

TEST_F(Producers, NewAddsAnEmptyRowThatTheOperatorNames) {
    EXPECT_EQ(d->titles(), (QStringList{"Morning Show", "Night Show"}));
    click("SpeedButton1"); // New
    EXPECT_EQ(d->titles(), (QStringList{"Morning Show", "Night Show", ""}));
    EXPECT_EQ(grid->currentRow(), 2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(listTitles().size(), 2); // nothing posted before it has a title
    QTest::keyClicks(editor(), QStringLiteral("Evening Show"));
    QTest::keyClick(editor(), Qt::Key_Return);
    QApplication::processEvents(); // the grid takes the typed title after the key
    EXPECT_EQ(listTitles(), (QStringList{"Evening Show", "Morning Show", "Night Show"}));
    // The new list is the main window's producer: ten empty slots.
    EXPECT_NE(s.form->producerId(), morningId);
    EXPECT_EQ(s.db->jingleList(s.form->producerId())->Titlos, "Evening Show");
    EXPECT_EQ(titles(), QStringList(10, QString()));
    EXPECT_TRUE(s.prompts.told.isEmpty());
}

TEST_F(Producers, ExitPostsATitleStillBeingTyped) {
    click("SpeedButton1");
    QTest::keyClicks(editor(), QStringLiteral("Late Night"));
    click("SpeedButton3"); // Exit
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(listTitles(), (QStringList{"Late Night", "Morning Show", "Night Show"}));

    // A changed title of a list already there, and Escape instead of Exit.
    d->reload(nightId);
    d->show();
    grid->editItem(grid->currentItem());
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("Night Owls"));
    d->reject();
    EXPECT_EQ(s.db->jingleList(nightId)->Titlos, "Night Owls");
}

TEST_F(Producers, DeleteRemovesTheCurrentRowAtOnceOrCancelsAnEditInProgress) {
    // A title being changed: the edit is cancelled, the list stays as it was posted.
    grid->editItem(grid->currentItem());
    QTest::keyClicks(editor(), QStringLiteral("Changed"));
    click("SpeedButton2");
    EXPECT_EQ(listTitles(), (QStringList{"Morning Show", "Night Show"}));
    EXPECT_EQ(d->titles(), (QStringList{"Morning Show", "Night Show"}));
    // A new row not yet posted: it goes, nothing else.
    click("SpeedButton1");
    QTest::keyClicks(editor(), QStringLiteral("Unwanted"));
    click("SpeedButton2");
    EXPECT_EQ(d->titles(), (QStringList{"Morning Show", "Night Show"}));
    EXPECT_EQ(listTitles(), (QStringList{"Morning Show", "Night Show"}));
    // The current posted row: deleted without a question; the main window follows the row now current.
    d->selectRow(0);
    click("SpeedButton2");
    EXPECT_TRUE(s.prompts.asked.isEmpty());
    EXPECT_EQ(listTitles(), QStringList{"Night Show"});
    EXPECT_EQ(s.form->producerId(), nightId);
    EXPECT_EQ(titleField(0)->text(), "Song 0");
    click("SpeedButton2");
    EXPECT_TRUE(listTitles().isEmpty());
    EXPECT_EQ(s.form->producerId(), 0);
    EXPECT_EQ(titles(), QStringList(10, QString()));
    EXPECT_TRUE(s.prompts.told.isEmpty());
    // An empty table.
    click("SpeedButton2");
    EXPECT_EQ(s.prompts.told, QStringList{"Cannot perform this operation on an empty dataset"});
}

} // namespace
} // namespace veltra::playout::test
