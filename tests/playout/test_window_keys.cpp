// The key table through the one key handler (the keypad and Space also while the search field has the
// focus, and one press is one action from every control of the window), the library's play on the air
// (F4) with its refusals, and the banner's release button.
#include "common/history.h"
#include "playout/window/jinglepanel.h"
#include "playout/window/librarypane.h"
#include "windowfixture.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace veltra::playout::test {
namespace {

class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        s.standard();
        s.open(at(10, 1));
        s.run(2000); // a song of the 10:00 zone plays
    }
    engine::Engine& e() { return s.engine(); }
    QLineEdit* search() { return s.form->libraryPane().searchField(); }
    WindowStation s;
};

TEST_F(Keys, KeypadPlaysJinglesEvenWhileTypingInTheSearchField) {
    search()->setFocus();
    QTest::keyClicks(search(), QStringLiteral("so"));
    QTest::keyClick(search(), Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(e().jingleKey(), 96 + 7);
    EXPECT_TRUE(e().playerj().isPlaying());
    EXPECT_TRUE(e().jingleTitleRed());
    EXPECT_EQ(search()->text(), "so7"); // the field still takes the digit typed
    QTest::keyClick(search(), Qt::Key_Period, Qt::KeypadModifier);
    EXPECT_FALSE(e().playerj().isPlaying());
    EXPECT_FALSE(e().jingleTitleRed());
}

TEST_F(Keys, TheKeyTable) {
    QWidget* grid = s.form->libraryPane().grid();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, [&] { return e().pitch() == 1; }},
        {"keypad + again", Qt::Key_Plus, Qt::KeypadModifier, [&] { return e().pitch() == 2; }},
        {"keypad -", Qt::Key_Minus, Qt::KeypadModifier, [&] { return e().pitch() == 1; }},
        {"keypad *", Qt::Key_Asterisk, Qt::KeypadModifier, [&] { return e().pitch() == 0; }},
        {"F8 music off", Qt::Key_F8, Qt::NoModifier, [&] { return e().settings.Moff; }},
        {"F8 music on", Qt::Key_F8, Qt::NoModifier, [&] { return !e().settings.Moff; }},
        {"F11 manual", Qt::Key_F11, Qt::NoModifier, [&] { return e().settings.MANUALplay; }},
        {"F11 auto", Qt::Key_F11, Qt::NoModifier, [&] { return !e().settings.MANUALplay; }},
        {"F12 off", Qt::Key_F12, Qt::NoModifier, [&] { return e().settings.soff; }},
        {"F12 on", Qt::Key_F12, Qt::NoModifier, [&] { return !e().settings.soff; }},
        {"F7 nothing", Qt::Key_F7, Qt::NoModifier, [&] { return !e().settings.Moff && !e().settings.soff; }},
        {"Space releases", Qt::Key_Space, Qt::NoModifier, [&] { return e().spots().manualStart; }},
    };
    for (const Case& c : cases) {
        QTest::keyClick(grid, Qt::Key(c.key), c.mods);
        EXPECT_TRUE(c.done()) << c.name;
    }
    // The switch pairs show the modes.
    QTest::keyClick(grid, Qt::Key_F8);
    s.form->refresh();
    EXPECT_TRUE(child<QWidget>(*s.form, "Mon")->isHidden());
    EXPECT_FALSE(child<QWidget>(*s.form, "Moff")->isHidden());
}

TEST_F(Keys, OnePressIsOneActionFromEveryFieldOfTheWindow) {
    // The plays in the history file, once the play log (on its own thread) has written every play so far.
    const auto plays = [&] {
        EXPECT_EQ(e().flushPlayLog(std::chrono::seconds(10)), 0);
        const auto h = readHistoryFile(s.installation.historyPath());
        return h ? int(h->records.size()) : 0;
    };
    enum Effect { Plays, Pitch, Toggles, Released };
    struct Press {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        Effect effect;
        int step; // Plays: new history records; Pitch: the pitch's move
        std::function<int()> state = {};
    };
    const Press presses[] = {
        {"keypad 7", Qt::Key_7, Qt::KeypadModifier, Plays, 1},
        {"keypad 1", Qt::Key_1, Qt::KeypadModifier, Plays, 1},
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, Pitch, 1},
        {"keypad + again", Qt::Key_Plus, Qt::KeypadModifier, Pitch, 1},
        {"keypad -", Qt::Key_Minus, Qt::KeypadModifier, Pitch, -1},
        {"Space", Qt::Key_Space, Qt::NoModifier, Released, 0},
        {"F4", Qt::Key_F4, Qt::NoModifier, Plays, 1},
        {"F8", Qt::Key_F8, Qt::NoModifier, Toggles, 0, [&] { return int(e().settings.Moff); }},
        {"F8 back", Qt::Key_F8, Qt::NoModifier, Toggles, 0, [&] { return int(e().settings.Moff); }},
        {"F11", Qt::Key_F11, Qt::NoModifier, Toggles, 0, [&] { return int(e().settings.MANUALplay); }},
        {"F11 back", Qt::Key_F11, Qt::NoModifier, Toggles, 0, [&] { return int(e().settings.MANUALplay); }},
        {"F12", Qt::Key_F12, Qt::NoModifier, Toggles, 0, [&] { return int(e().settings.soff); }},
        {"F12 back", Qt::Key_F12, Qt::NoModifier, Toggles, 0, [&] { return int(e().settings.soff); }},
    };
    // Every control of the window that can take the keyboard's focus, on either page of the jingle panel.
    JinglePanel& jingles = s.form->jinglePanel();
    std::vector<std::pair<bool, QWidget*>> fields; // (the automatic jingle page shown, the control)
    for (const bool autoPage : {false, true}) {
        jingles.showAutoPage(autoPage);
        for (QWidget* w : s.form->findChildren<QWidget*>())
            if (w->window() == s.form.get() && w->focusPolicy() != Qt::NoFocus && w->isEnabled() &&
                w->isVisibleTo(s.form.get()) &&
                std::find_if(fields.begin(), fields.end(), [w](const auto& f) { return f.second == w; }) ==
                    fields.end())
                fields.emplace_back(autoPage, w);
    }
    ASSERT_GE(fields.size(), 30u); // the grid, the lists, the search, the kinds, the jingle titles, ...
    for (const auto& [autoPage, field] : fields) {
        const std::string where =
            (field->objectName().isEmpty() ? QString::fromLatin1(field->metaObject()->className())
                                           : field->objectName())
                .toStdString();
        jingles.showAutoPage(autoPage);
        auto* typed = qobject_cast<QLineEdit*>(field);
        if (typed && (typed->isReadOnly() || qobject_cast<QAbstractSpinBox*>(typed->parentWidget())))
            typed = nullptr; // a spin field keeps only what makes a number in its range
        for (const Press& p : presses) {
            SCOPED_TRACE(where + ", " + p.name);
            const int plays0 = plays(), pitch0 = e().pitch(), state0 = p.state ? p.state() : 0;
            const QString text0 = typed ? typed->text() : QString();
            QTest::keyClick(field, Qt::Key(p.key), p.mods);
            switch (p.effect) {
            case Plays:
                EXPECT_EQ(plays() - plays0, p.step);
                break;
            case Pitch:
                EXPECT_EQ(e().pitch() - pitch0, p.step);
                break;
            case Toggles:
                EXPECT_NE(p.state(), state0);
                break;
            case Released:
                EXPECT_TRUE(e().spots().manualStart);
                break;
            }
            // A field that is typed in takes the character once.
            if (typed && p.mods == Qt::KeypadModifier) {
                EXPECT_EQ(typed->text(), text0 + QTest::keyToAscii(Qt::Key(p.key)));
            }
            if (typed && p.key == Qt::Key_Space) {
                EXPECT_EQ(typed->text(), text0 + QLatin1Char(' '));
            }
        }
    }
}

TEST_F(Keys, SpaceInTheSearchFieldReleasesTheBreakAndIsTyped) {
    search()->setFocus();
    QTest::keyClicks(search(), QStringLiteral("a"));
    QTest::keyClick(search(), Qt::Key_Space);
    EXPECT_TRUE(e().spots().manualStart);
    EXPECT_EQ(search()->text(), "a ");
    // The editor's keys belong to the editor: in the field they keep their meaning.
    QTest::keyClick(search(), Qt::Key_Backspace);
    QTest::keyClick(search(), Qt::Key_Home);
    QTest::keyClick(search(), Qt::Key_Delete);
    EXPECT_EQ(search()->text(), "");
}

TEST_F(Keys, F4PlaysTheLibraryRowOnTheAirUnlessACommercialPlays) {
    LibraryPane& pane = s.form->libraryPane();
    pane.selectRow(0);
    const qint32 key = pane.currentRow()->Aa;
    QTest::keyClick(pane.grid(), Qt::Key_F4);
    EXPECT_EQ(e().mark(), engine::kMarkLibrary);
    ASSERT_EQ(e().flushPlayLog(), 0);
    const auto last = readHistoryFile(s.installation.historyPath());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->records.last().Aa, key);

    // At 10:05 the break plays: F4 does nothing.
    s.run(4 * 60 * 1000 + 2000);
    ASSERT_TRUE(e().Mix().isPlaying(3));
    ASSERT_EQ(e().flushPlayLog(), 0);
    const auto before = readHistoryFile(s.installation.historyPath())->records.size();
    QTest::keyClick(pane.grid(), Qt::Key_F4);
    ASSERT_EQ(e().flushPlayLog(), 0);
    EXPECT_EQ(readHistoryFile(s.installation.historyPath())->records.size(), before);
    EXPECT_EQ(e().mark(), engine::kMarkSB);
}

TEST(KeysBreak, LoadedBreakInAutomaticModeRefusesTheLibraryPlay) {
    WindowStation s;
    s.standard();
    s.open(at(10, 4, 50)); // the break of 10:05 is loaded at 10:05 with no lead
    s.run(11000);
    ASSERT_TRUE(s.engine().spots().loaded() || s.engine().Mix().isPlaying(3));
    const engine::Mark before = s.engine().mark();
    s.form->libraryPane().selectRow(0);
    s.form->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
    EXPECT_EQ(s.engine().mark(), before);
    EXPECT_NE(s.engine().mark(), engine::kMarkLibrary);
}

TEST(KeysBreak, ManualBreakWaitsForTheBannerButton) {
    WindowStation s;
    s.standard();
    veltra::test::writeAll(s.installation.iniPath(), "[Program Settings]\r\nmanual spot=1\r\n");
    s.open(at(10, 4, 50));
    s.run(11000);
    ASSERT_TRUE(s.engine().spots().loaded());
    auto* release = child<QPushButton>(*s.form, "SBu");
    EXPECT_TRUE(release->isEnabled());
    EXPECT_FALSE(s.engine().Mix().isPlaying(3));
    release->click();
    s.run(1000);
    EXPECT_TRUE(s.engine().Mix().isPlaying(3));
}

} // namespace
} // namespace veltra::playout::test
