// The wizard's dialog Twiz on the offscreen platform: the pages each way of working runs through, the
// checks that hold Next Step back, the quick-fill buttons, a whole run that writes day files, and a
// picture of every page beside the test binary for a look.
#include "common/library.h"
#include "common/text.h"
#include "playout/window/prompts.h"
#include "playout/window/wizard.h"
#include "wizardfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::playout;
using namespace veltra::test;

namespace {

class Answers : public Prompts {
  public:
    // Each question text is kept in order in asked, and the answer is whatever yes holds at the
    // moment of the call, so a test can set yes between runs to take the declined or the accepted
    // path.
    bool confirm(QWidget*, const QString& text) override {
        asked.append(text);
        return yes;
    }
    // Information and warnings share one list, told, so a test can check that exactly one message
    // of either kind was shown.
    void inform(QWidget*, const QString& text) override { told.append(text); }
    void warn(QWidget*, const QString& text) override { told.append(text); }
    bool yes = true;
    QStringList asked, told;
};

// Each case builds its own Fixture, so the installation folder, the library with its two kinds,
// the recorded answers and the undo count never carry over from one case to the next.
struct Fixture {
    TestInstallation t;
    LibraryDatabase library{t.dir.path()};
    Answers answers;
    CountingRandom random;
    // Counts calls of keepUndoCopy; the whole-run test expects 1 after one declined and one
    // accepted run, so only the accepted run may trigger it.
    int undo = 0;

    Fixture() {
        library.addKind(QStringLiteral("Rock"));
        library.addKind(QStringLiteral("Λαϊκά"));
    }
    // The shown date and the clock are fixed (1 May 2026, 09:41:30), so runs that leave dates and
    // times empty fall back to these values, giving 01/05/2026 and 09:41 in the empty-fields test.
    Twiz::Context context(DayKind shown, std::vector<LibraryRow> marked = {}) {
        Twiz::Context c;
        c.installation = &t.inst;
        c.library = &library;
        c.marked = std::move(marked);
        c.shownDate = QDate(2026, 5, 1);
        c.shownKind = shown;
        // Captures this: the Fixture must outlive any dialog built from this context.
        c.keepUndoCopy = [this] { ++undo; };
        c.random = &random;
        c.prompts = &answers;
        c.now = [] { return QDateTime(QDate(2026, 5, 1), QTime(9, 41, 30)); };
        return c;
    }
};

// Looks a widget up by object name among the dialog's children; a missing one records a non-fatal
// failure naming it and yields null, so the caller's next dereference crashes only after that
// message is printed.
template <class W> W* child(const Twiz& w, const char* name) {
    W* found = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// "mpos" is the object name of the forward button, whose text the first test expects to read Next
// Step, or Creating on page 9.
QPushButton* nextStep(const Twiz& w) {
    return child<QPushButton>(w, "mpos");
}

} // namespace

// Records every page a run passes through. Commercials jump from page 1 to 8; music with marked
// tracks leaves page 2 for 7; automatic music visits every page from 1 to 9.
TEST(Twiz, ThePagesOfEachWayOfWorking) {
    struct Case {
        const char* name;
        DayKind shown;
        bool marked; // RadioButton3 on page 2
        QList<int> pages;
    };
    const Case cases[] = {
        {"commercials", DayKind::Commercials, false, {1, 8, 9}},
        {"music from marked tracks", DayKind::Music, true, {1, 2, 7, 8, 9}},
        {"automatic music", DayKind::Music, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Twiz w(f.context(c.shown));
        w.show();
        // RadioButton1 starts checked only when the shown day is a commercials day, and the run's
        // path follows from that choice.
        EXPECT_EQ(child<QRadioButton>(w, "RadioButton1")->isChecked(), c.shown == DayKind::Commercials)
            << c.name;
        QList<int> pages{w.page()};
        QList<int> steps{w.step()};
        // The dialog hides itself after the press on its last page, which ends the loop; every
        // press in between appends the new page and step number.
        while (w.isVisible()) {
            // RadioButton3 on page 2 chooses marked tracks; page 3 also needs a kind, or Next Step
            // stays disabled, as the next test shows.
            if (w.page() == 2 && c.marked) child<QRadioButton>(w, "RadioButton3")->setChecked(true);
            if (w.page() == 3) child<QComboBox>(w, "eidos1")->setCurrentText(QStringLiteral("Rock"));
            ASSERT_TRUE(nextStep(w)->isEnabled()) << c.name << " page " << w.page();
            w.piswClick();
            if (w.isVisible()) {
                pages.append(w.page());
                steps.append(w.step());
                EXPECT_TRUE(
                    child<QWidget>(w, qPrintable(QStringLiteral("sel%1").arg(w.page())))->isVisible());
                EXPECT_EQ(nextStep(w)->text(),
                          w.page() == 9 ? QStringLiteral("Creating") : QStringLiteral("Next Step"));
            }
        }
        EXPECT_EQ(pages, c.pages) << c.name;
        // The step counter rises by one per page shown, so the last step equals the number of
        // pages, e.g. 3 for commercials and 9 for automatic music.
        EXPECT_EQ(steps.last(), int(c.pages.size())) << c.name;
        EXPECT_EQ(child<QLabel>(w, "MMLabel1")->text(), QStringLiteral("\nΒήμα\n\n%1").arg(c.pages.size()));
        // Accepted because the run ends through the last Next Step press rather than through
        // Cancel.
        EXPECT_EQ(w.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(w.chosenKind(), c.shown) << c.name;
    }
}

// Page 3 holds Next Step back until any one of the kind boxes has text, and page 6 holds it back
// until the length reaches 0:15.
TEST(Twiz, NextStepWaitsForAKindAndFifteenMinutes) {
    Fixture f;
    Twiz w(f.context(DayKind::Music));
    w.show();
    w.piswClick(); // 2
    w.piswClick(); // 3
    ASSERT_EQ(w.page(), 3);
    EXPECT_FALSE(nextStep(w)->isEnabled());
    EXPECT_EQ(child<QComboBox>(w, "eidos3")->count(), 2); // the kinds of the library
    // A kind in the second box alone is enough; clearing it again disables the button.
    child<QComboBox>(w, "eidos2")->setCurrentText(QStringLiteral("Λαϊκά"));
    EXPECT_TRUE(nextStep(w)->isEnabled());
    child<QComboBox>(w, "eidos2")->setCurrentText(QString());
    EXPECT_FALSE(nextStep(w)->isEnabled());
    // Filling the first box lets the run move past page 3 to the length page.
    child<QComboBox>(w, "eidos1")->setCurrentText(QStringLiteral("Rock"));
    w.piswClick(); // 4
    w.piswClick(); // 5
    w.piswClick(); // 6
    ASSERT_EQ(w.page(), 6);
    struct Case {
        int hours, minutes;
        bool enabled;
    };
    // All cases run on the same dialog in this order, so the button must be re-evaluated after
    // each change of the spin boxes: 0:14 and 0:00 disable it, 0:15 and 1:00 enable it.
    for (const Case& c : {Case{0, 14, false}, Case{0, 15, true}, Case{1, 0, true}, Case{0, 0, false}}) {
        child<QSpinBox>(w, "HH")->setValue(c.hours);
        child<QSpinBox>(w, "MM")->setValue(c.minutes);
        EXPECT_EQ(nextStep(w)->isEnabled(), c.enabled) << c.hours << ":" << c.minutes;
    }
}

TEST(Twiz, QuickFillButtonsServeCommercialsOnly) {
    // The commercials run goes straight to page 9; the music run picks marked tracks on page 2 and
    // reaches page 9 through page 7.
    for (DayKind shown : {DayKind::Commercials, DayKind::Music}) {
        Fixture f;
        Twiz w(f.context(shown));
        w.show();
        while (w.page() != 9) {
            if (w.page() == 2) child<QRadioButton>(w, "RadioButton3")->setChecked(true);
            w.piswClick();
        }
        // Panel2 is visible on page 9 only in the music run.
        EXPECT_EQ(child<QWidget>(w, "Panel2")->isVisible(), shown == DayKind::Music);
        // SpeedButton4_6 writes the odd hours from 1 to 23 into playHOURS, each one followed by a
        // comma.
        child<QPushButton>(w, "SpeedButton4_6")->click();
        EXPECT_EQ(child<QLineEdit>(w, "playHOURS")->text(),
                  QStringLiteral("1,3,5,7,9,11,13,15,17,19,21,23,"));
        if (shown == DayKind::Commercials) {
            EXPECT_TRUE(
                w.grab().save(QStringLiteral(VELTRA_TEST_BIN "/tests/wizard/twiz-page-9-commercials.png")));
        }
    }
}

// The same Fixture serves a declined run and then an accepted run with two marked spots, so the
// question list and the undo count build up across both runs.
TEST(Twiz, AWholeRunWritesTheDayFilesAfterTheQuestion) {
    Fixture f;
    const std::vector<LibraryRow> marked{song(7, QStringLiteral("Spot"), 30),
                                         song(3, QStringLiteral("Spot"), 20)};
    for (bool yes : {false, true}) {
        Twiz w(f.context(DayKind::Commercials, marked));
        f.answers.yes = yes;
        // WIZardClick returns only after the dialog ends, so the presses are queued on a
        // zero-delay timer and run inside its event loop.
        QTimer::singleShot(0, &w, [&w] {
            w.piswClick(); // 8
            // "12/2,13" is read in the installation's date form and completed with the shown year,
            // giving 12/02/2026 and 13/02/2026; "10,11:30" gives 10:00 and 11:30, as the expected
            // question text spells out.
            w.findChild<QLineEdit*>(QStringLiteral("playDAYS"))->setText(QStringLiteral("12/2,13"));
            w.piswClick(); // 9
            w.findChild<QLineEdit*>(QStringLiteral("playHOURS"))->setText(QStringLiteral("10,11:30"));
            w.piswClick(); // ends with OK
        });
        const std::optional<wizard::WizardOutcome> out = w.WIZardClick();
        EXPECT_EQ(
            f.answers.asked.last(),
            QStringLiteral("Dates:12/02/2026, 13/02/2026\nTime:10:00, 11:30\n"
                           "Selected audio tracks will added to the above dates & hours. Are you sure?"));
        EXPECT_EQ(out.has_value(), yes);
        // Accepting writes 2 spots × 2 times = 4 records on 13 February; declining writes none,
        // and the outcome is empty.
        EXPECT_EQ(f.t.day(QDate(2026, 2, 13), DayKind::Commercials).size(), yes ? 4 : 0);
    }
    EXPECT_EQ(f.undo, 1);
    // Cancel ends without a question or a change.
    Twiz w(f.context(DayKind::Commercials, marked));
    // Cancel ends the dialog with no outcome, and asked stays at the two questions from the runs
    // above.
    QTimer::singleShot(0, &w, [&w] { w.akyroClick(); });
    EXPECT_FALSE(w.WIZardClick());
    EXPECT_EQ(f.answers.asked.size(), 2);
}

// Saves one PNG per page of an automatic music run. The kind on page 3 and the times on page 9 are
// filled so that Next Step stays enabled up to the end.
TEST(Twiz, PicturesOfThePages) {
    Fixture f;
    Twiz w(f.context(DayKind::Music));
    w.show();
    const QString base = QStringLiteral(VELTRA_TEST_BIN "/tests/wizard/twiz-page-");
    while (w.isVisible()) {
        if (w.page() == 3) child<QComboBox>(w, "eidos1")->setCurrentText(QStringLiteral("Rock"));
        if (w.page() == 9) child<QLineEdit>(w, "playHOURS")->setText(QStringLiteral("10,11:30"));
        EXPECT_TRUE(w.grab().save(base + QString::number(w.page()) + QStringLiteral(".png")));
        w.piswClick();
    }
}

// The fixture library has kinds but no rows, so a Jazz run has an empty pool. The run still
// returns an outcome with 0 tracks and reports the early end through a single inform or warn
// message.
TEST(Twiz, AnAutomaticRunOverAnEmptyPoolEndsAndSaysSo) {
    Fixture f;
    QList<int> gauge;
    Twiz::Context c = f.context(DayKind::Music);
    // Only the first argument of each progress call is kept; a single call with value 1 is
    // expected.
    c.progress = [&gauge](int value, int) { gauge.append(value); };
    Twiz w(c);
    QTimer::singleShot(0, &w, [&w] {
        while (w.isVisible()) {
            if (w.page() == 3)
                w.findChild<QComboBox*>(QStringLiteral("eidos1"))->setCurrentText(QStringLiteral("Jazz"));
            w.piswClick();
        }
    });
    const std::optional<wizard::WizardOutcome> out = w.WIZardClick();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->tracks, 0);
    EXPECT_EQ(f.answers.told, QStringList{QStringLiteral(
                                  "A random selection ended early: the pool of candidate tracks is empty.")});
    EXPECT_EQ(gauge, QList<int>{1}); // no library row, one date
}

TEST(Twiz, ALengthBelowFifteenMinutesFromAnEarlierOpeningHoldsNextStepBack) {
    Fixture f;
    Twiz w(f.context(DayKind::Music));
    // Setting MM to 10 before the dialog is shown acts like a length kept from an earlier opening.
    // Page 6 must still disable Next Step on arrival, not only after a value changes.
    child<QSpinBox>(w, "MM")->setValue(10);
    w.show();
    child<QComboBox>(w, "eidos1")->setCurrentText(QStringLiteral("Rock"));
    while (w.page() != 6)
        w.piswClick();
    EXPECT_FALSE(nextStep(w)->isEnabled());
}

// More than 100 dates or times typed are refused with the reason, before the question and any change.
TEST(Twiz, MoreThanAHundredDatesOrTimesAreRefused) {
    const struct {
        const char* name;
        QString dates, times;
    } cases[] = {
        {"101 dates", QStringLiteral("1,").repeated(101), QStringLiteral("10")},
        {"101 times", QStringLiteral("12/2"), QStringLiteral("1,").repeated(101)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Twiz w(f.context(DayKind::Commercials, {song(5, QStringLiteral("Spot"), 30)}));
        // Captures by reference: c and w both outlive the timer, because WIZardClick blocks until
        // the lambda has ended the dialog.
        QTimer::singleShot(0, &w, [&] {
            w.piswClick(); // 8
            w.findChild<QLineEdit*>(QStringLiteral("playDAYS"))->setText(c.dates);
            w.piswClick(); // 9
            w.findChild<QLineEdit*>(QStringLiteral("playHOURS"))->setText(c.times);
            w.piswClick(); // ends with OK
        });
        EXPECT_FALSE(w.WIZardClick());
        // The limit is checked before the confirmation, so no question is asked at all.
        EXPECT_TRUE(f.answers.asked.isEmpty());
        ASSERT_EQ(f.answers.told.size(), 1);
        // The same wording, "at most 100 dates", is expected for the times case too.
        EXPECT_TRUE(f.answers.told[0].contains(QStringLiteral("at most 100 dates"))) << f.answers.told[0].toStdString();
        EXPECT_TRUE(f.t.day(QDate(2026, 5, 1), DayKind::Commercials).isEmpty());
        EXPECT_TRUE(f.t.day(QDate(2026, 2, 12), DayKind::Commercials).isEmpty());
    }
}

TEST(Twiz, EmptyDatesAndTimesAppendOnceTodayAtThePresentMinute) {
    Fixture f;
    Twiz w(f.context(DayKind::Commercials, {song(5, QStringLiteral("Spot"), 30)}));
    QTimer::singleShot(0, &w, [&w] {
        while (w.isVisible())
            w.piswClick();
    });
    ASSERT_TRUE(w.WIZardClick());
    // Keeps the first two lines of the question, the dates and the times, dropping the closing
    // sentence.
    EXPECT_EQ(f.answers.asked.last().section(QLatin1Char('\n'), 0, 1),
              QStringLiteral("Dates:01/05/2026\nTime:09:41"));
    const QList<ScheduleRecord> day = f.t.day(QDate(2026, 5, 1), DayKind::Commercials);
    ASSERT_EQ(day.size(), 1);
    EXPECT_EQ(CUtime(false, day[0].zone), QStringLiteral("09:41"));
    // The zone is a fraction of a day: 9:41 is 581 minutes, and 581 / 1440 ≈ 0.4035; the 30
    // seconds of the fixed clock are dropped.
    EXPECT_DOUBLE_EQ(day[0].zone, (9 * 60 + 41) / 1440.0);
}

// The help text under the dates field follows the installation's date format: separator, order of
// fields and placement of the year all change, e.g. year first for yyyy-MM-dd.
TEST(Twiz, TheDatesHelpSpeaksTheInstallationsDateForm) {
    struct Case {
        const char* format;
        const char* example;
    };
    const Case cases[] = {
        {"d/M/yyyy",
         "if you write 12/2,13,14/5/1999,15 will translated as 12/2/1999,\n13/2/1999, 14/5/1999, 15/5/1999"},
        {"M/d/yyyy",
         "if you write 2/12,13,5/14/1999,15 will translated as 2/12/1999,\n2/13/1999, 5/14/1999, 5/15/1999"},
        {"dd.MM.yyyy",
         "if you write 12.2,13,14.5.1999,15 will translated as 12.2.1999,\n13.2.1999, 14.5.1999, 15.5.1999"},
        {"yyyy-MM-dd",
         "if you write 2-12,13,1999-5-14,15 will translated as 1999-2-12,\n1999-2-13, 1999-5-14, 1999-5-15"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // A second Installation over the same folder, but with its own date format, replaces the
        // fixture's in the context.
        const Installation inst(f.t.dir.path(), QString::fromLatin1(c.format));
        Twiz::Context context = f.context(DayKind::Commercials);
        context.installation = &inst;
        Twiz w(context);
        EXPECT_TRUE(child<QLabel>(w, "datesHelp")->text().contains(QString::fromLatin1(c.example)))
            << c.format << ": " << child<QLabel>(w, "datesHelp")->text().toStdString();
    }
}
