// The editor pane in the window: what the operator sees of a program, the keys and buttons that change it,
// the console's clock and date, the library's add path, copy and paste through the copy-file dialog. The
// editing rules themselves are the model's (tests/editor); here the pane must show them and forward to it.
#include "playout/window/editorpane.h"
#include "playout/window/librarypane.h"
#include "windowfixture.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace veltra::playout::test {
namespace {

const QDate kToday(2026, 12, 14);

QString screens() {
    const QString dir = QStringLiteral(VELTRA_TEST_BIN "/playout-screens");
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget& w, const char* name) {
    EXPECT_TRUE(w.grab().save(screens() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
}

void click(QWidget* w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        s.standard();
        s.open(at(10, 1));
        s.form->show();
    }
    EditorPane& pane() { return s.form->editorPane(); }
    editor::ProgramModel& model() { return s.form->programModel(); }
    QListWidget* lista() { return pane().lista(); }
    QList<ScheduleRecord> program(const QDate& d, DayKind k) {
        const auto f = readDayFile(s.installation.dayFilePath(d, k));
        return f ? f->records : QList<ScheduleRecord>{};
    }
    QString noym() { return child<QLabel>(pane(), "noym")->text(); }
    void showMusic() { click(child<QWidget>(*s.form, "Panel17")); }
    void selectLine(int i) {
        lista()->setFocus();
        lista()->setCurrentRow(i);
    }

    WindowStation s;
};

TEST_F(Editor, TodaysCommercialsAtStartTheMusicProgramFromItsHeaderAndThePaneAsTheOperatorSeesIt) {
    EXPECT_EQ(model().kind(), DayKind::Commercials);
    EXPECT_EQ(child<QDateEdit>(pane(), "hmeromhnia")->date(), kToday);
    EXPECT_EQ(noym(), "2");
    ASSERT_EQ(lista()->count(), 3); // two commercials at 10:05 and their total
    EXPECT_TRUE(lista()->item(0)->text().startsWith(QStringLiteral("10:05001Spot 0")));
    EXPECT_TRUE(lista()->item(2)->text().endsWith(QStringLiteral("00:00:16")));
    EXPECT_TRUE(child<QWidget>(pane(), "SPOTpro")->isVisibleTo(&pane()));
    EXPECT_FALSE(child<QWidget>(pane(), "cycleIN")->isVisibleTo(&pane()));
    EXPECT_FALSE(child<QWidget>(pane(), "Panel15")->isVisibleTo(&pane()));
    save(*s.form, "editor-1-commercials");

    showMusic();
    EXPECT_EQ(model().kind(), DayKind::Music);
    EXPECT_EQ(noym(), "4");
    ASSERT_EQ(lista()->count(), 5);
    EXPECT_TRUE(child<QWidget>(pane(), "MUSICpro")->isVisibleTo(&pane()));
    EXPECT_TRUE(child<QWidget>(pane(), "cycleIN")->isVisibleTo(&pane()));
    EXPECT_TRUE(child<QWidget>(pane(), "Panel15")->isVisibleTo(&pane()));
    EXPECT_TRUE(s.engine().tickEnabled());
    selectLine(1);
    save(*s.form, "editor-2-music");
    save(pane(), "editor-3-pane");

    // the commercials header brings back today's commercials, whatever date was shown
    child<QDateEdit>(pane(), "hmeromhnia")->setDate(kToday.addDays(3));
    EXPECT_EQ(model().date(), kToday.addDays(3));
    EXPECT_EQ(s.engine().rememberedEditorDate(), kToday.addDays(3));
    EXPECT_EQ(lista()->count(), 0);
    click(child<QWidget>(*s.form, "Panel18"));
    EXPECT_EQ(model().date(), kToday);
    EXPECT_EQ(model().kind(), DayKind::Commercials);
    EXPECT_EQ(noym(), "2");
}

TEST_F(Editor, InsAddsTheLibraryRowsAtTheZoneOfTheClockDigitsAndTheAirGetsThem) {
    showMusic();
    // a click on the clock's digits at 10:01 sets the zone fields
    click(child<QWidget>(*s.form, "l2"));
    EXPECT_EQ(model().HH(), "10");
    EXPECT_EQ(model().MM(), "01");

    LibraryPane& library = s.form->libraryPane();
    QTableView* grid = library.grid();
    // one row current, none marked: that row
    library.selectRow(2);
    const QString title = library.currentRow()->Title;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(program(kToday, DayKind::Music).size(), 5);
    EXPECT_EQ(program(kToday, DayKind::Music).last().line.left(28).trimmed(), title);
    EXPECT_EQ(noym(), "5");
    EXPECT_TRUE(child<QWidget>(pane(), "SpeedButton9")->isEnabled()); // undo
    EXPECT_TRUE(s.engine().tickEnabled());

    // three rows marked: all three, in the grid's order
    grid->clearSelection();
    grid->selectionModel()->select(library.grid()->model()->index(4, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->selectionModel()->select(library.grid()->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->selectionModel()->select(library.grid()->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString first = library.cellText(0, 0), second = library.cellText(1, 0), fifth = library.cellText(4, 0);
    child<QToolButton>(library, "ADDtrack")->click();
    const auto music = program(kToday, DayKind::Music);
    ASSERT_EQ(music.size(), 8);
    EXPECT_EQ(music[5].line.left(28).trimmed(), first);
    EXPECT_EQ(music[6].line.left(28).trimmed(), second);
    EXPECT_EQ(music[7].line.left(28).trimmed(), fifth);
    for (int i = 4; i < 8; ++i)
        EXPECT_DOUBLE_EQ(music[i].zone, zoneOfClockText(QStringLiteral("10"), QStringLiteral("01")));

    // Ctrl+Z puts the program back as it was before the last add
    lista()->setFocus();
    QTest::keyClick(lista(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(program(kToday, DayKind::Music).size(), 5);
    EXPECT_FALSE(child<QWidget>(pane(), "SpeedButton9")->isEnabled());
}

TEST_F(Editor, DelDeletesTheSelectedTrackOfTheListAndIsTypedInAField) {
    showMusic();
    selectLine(1);
    QTest::keyClick(lista(), Qt::Key_Delete);
    EXPECT_EQ(program(kToday, DayKind::Music).size(), 3);
    EXPECT_EQ(noym(), "3");

    auto* name = child<QLineEdit>(pane(), "COPYname");
    name->setFocus();
    name->setCursorPosition(0);
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_EQ(name->text(), "OPY");
    EXPECT_EQ(model().COPYname(), "OPY");
    EXPECT_EQ(program(kToday, DayKind::Music).size(), 3);

    // a total line selected: nothing to delete, the commands are off
    selectLine(lista()->count() - 1);
    EXPECT_FALSE(child<QWidget>(pane(), "DELtrack")->isEnabled());
    QTest::keyClick(lista(), Qt::Key_Delete);
    EXPECT_EQ(program(kToday, DayKind::Music).size(), 3);
}

TEST_F(Editor, TheDeletionsThatAskDoNothingOnNo) {
    showMusic();
    selectLine(0);
    s.prompts.answers = {false, false, false};
    QTest::keyClick(lista(), Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(lista(), Qt::Key_Delete, Qt::ShiftModifier);
    child<QToolButton>(pane(), "APOpantou")->click();
    EXPECT_EQ(s.prompts.asked,
              (QStringList{editor::Fhelp(6), editor::Fhelp(12), editor::Fhelp(19)}));
    EXPECT_EQ(program(kToday, DayKind::Music).size(), 4);

    // Shift+Del on Yes: the program is gone, the list empty, the commands off
    QTest::keyClick(lista(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(QFileInfo::exists(s.installation.dayFilePath(kToday, DayKind::Music)));
    EXPECT_EQ(lista()->count(), 0);
    EXPECT_EQ(noym(), "0");
    EXPECT_FALSE(child<QWidget>(pane(), "Lreset")->isEnabled());
}

// At start the editor shows the zone on the air: the first line of the latest zone begun by the clock,
// before the first zone the first line, after the last the last zone; never simply the file's last line.
TEST(EditorOpens, AtTheZoneNowOnTheAir) {
    struct Case {
        const char* name;
        QDateTime start;
        QString zone; // of the selected line, and in HH:MM
    };
    const Case cases[] = {{"before the first zone", at(6, 30), QStringLiteral("08:00")},
                          {"at the first minute of a zone", at(10, 0), QStringLiteral("10:00")},
                          {"inside a zone", at(11, 59), QStringLiteral("10:00")},
                          {"after the last zone", at(23, 59), QStringLiteral("18:30")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowStation s;
        QList<ScheduleRecord> breaks;
        // Two commercials in each zone, written out of the zones' order.
        const qint32 spot =
            s.track(QStringLiteral("Spot"), QStringLiteral("Customer"), QStringLiteral("Spot"), 4, 1000);
        for (const char* zone : {"18:30", "10:00", "08:00", "12:15"})
            for (int n = 0; n < 2; ++n)
                breaks.append(SETaTRACK(*s.db->row(spot), QString::fromLatin1(zone).left(2),
                                        QString::fromLatin1(zone).mid(3, 2), false));
        writeDayFile(s.installation.dayFilePath(kToday, DayKind::Commercials), breaks);
        s.open(c.start);
        const editor::ProgramModel& model = s.form->programModel();
        ASSERT_GE(model.selected(), 0);
        const editor::EditorLine& line = model.lista()[model.selected()];
        EXPECT_EQ(line.zone, c.zone);
        EXPECT_TRUE(model.selected() == 0 || model.lista()[model.selected() - 1].total)
            << "the zone's first line";
        EXPECT_EQ(model.HH() + QLatin1Char(':') + model.MM(), c.zone);
        EXPECT_EQ(s.form->editorPane().lista()->currentRow(), model.selected());
    }
}

TEST_F(Editor, MovesOnlyWhileTheListHasTheFocus) {
    showMusic();
    selectLine(1); // the second song of the 10:00 block
    const qint32 second = program(kToday, DayKind::Music)[1].key;
    QTest::keyClick(child<QLineEdit>(pane(), "COPYname"), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(program(kToday, DayKind::Music)[1].key, second);
    lista()->setFocus();
    QTest::keyClick(lista(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(program(kToday, DayKind::Music)[0].key, second);
    EXPECT_EQ(lista()->currentRow(), 0);
    EXPECT_FALSE(child<QWidget>(pane(), "GOup")->isEnabled());
    EXPECT_TRUE(child<QWidget>(pane(), "GOdown")->isEnabled());
}

TEST_F(Editor, CopyToANamedFileAndPasteItIntoAnotherDateThroughTheCopyFileDialog) {
    showMusic();
    lista()->setFocus();
    QTest::keyClick(lista(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(s.prompts.asked.last(), QStringLiteral("Copy program to file \"COPY\".\rAre you sure?"));
    EXPECT_EQ(program(QDate(), DayKind::Music).size(), 0);
    const auto copy = readDayFile(s.installation.dataFolder() + QStringLiteral("/COPY"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->records, program(kToday, DayKind::Music));

    // another date: paste is off after the switch until a name is confirmed in the dialog
    child<QDateEdit>(pane(), "hmeromhnia")->setDate(kToday.addDays(1));
    TEpilogh& dialog = pane().copyFileDialog();
    dialog.FormActivate();
    const auto found = dialog.Bak()->findItems(QStringLiteral("COPY"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    dialog.Bak()->setCurrentItem(found.first());
    EXPECT_EQ(dialog.Onoma(), "COPY");
    dialog.SpeedButton2Click();
    EXPECT_TRUE(child<QWidget>(pane(), "pasteBUT")->isEnabled());
    EXPECT_EQ(child<QWidget>(pane(), "pasteBUT")->toolTip(), "Paste program from file \"COPY\" Ctrl+V");
    save(pane(), "editor-4-before-paste");
    lista()->setFocus();
    QTest::keyClick(lista(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(program(kToday.addDays(1), DayKind::Music), program(kToday, DayKind::Music));
    EXPECT_EQ(noym(), "4");

    // a name that would leave the data folder is refused with its reason, and nothing is written
    const QByteArray ini = veltra::test::readAll(s.installation.iniPath());
    auto* name = child<QLineEdit>(pane(), "COPYname");
    name->setText(QString());
    QTest::keyClicks(name, QStringLiteral("../radio.ini"));
    EXPECT_EQ(model().COPYname(), "../radio.ini");
    s.prompts.told.clear();
    lista()->setFocus();
    QTest::keyClick(lista(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(s.prompts.told.size(), 1);
    EXPECT_EQ(veltra::test::readAll(s.installation.iniPath()), ini);
}

TEST_F(Editor, TheDateOnTheConsoleReturnsTheEditorToToday) {
    child<QDateEdit>(pane(), "hmeromhnia")->setDate(kToday.addDays(-2));
    EXPECT_EQ(lista()->count(), 0);
    click(child<QWidget>(*s.form, "today"));
    EXPECT_EQ(model().date(), kToday);
    EXPECT_EQ(child<QDateEdit>(pane(), "hmeromhnia")->date(), kToday);
    EXPECT_EQ(s.engine().rememberedEditorDate(), kToday);
    EXPECT_EQ(noym(), "2");
}

// The air goes on while the wizard is open: its dialog and its question never pause the tick, so a break
// due meanwhile is played in its minute and the songs go on.
TEST(EditorWizard, TheAirGoesOnWhileTheWizardIsOpen) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 4, 0));
    form.show();
    bool dialogTicking = false, questionTicking = false, dialogShown = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        dialogShown = dialog != nullptr && dialog->objectName() == QLatin1String("Twiz");
        dialogTicking = s.engine().tickEnabled();
        s.run(70000); // 10:04:00 to 10:05:10 with the dialog open
        if (auto* d = qobject_cast<QDialog*>(dialog)) d->accept();
    });
    s.prompts.answers = {false}; // the wizard's question is answered No after a minute
    s.prompts.onConfirm = [&] {
        questionTicking = s.engine().tickEnabled();
        s.run(60000); // to 10:06:10 with the question open
    };
    form.WIZardClick();
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(dialogTicking);
    EXPECT_TRUE(questionTicking);
    EXPECT_TRUE(s.engine().tickEnabled());

    ASSERT_EQ(s.engine().flushPlayLog(), 0);
    const auto log = readHistoryFile(s.installation.historyPath());
    ASSERT_TRUE(log.has_value());
    QList<qint32> spots;
    int songsAfterBreak = 0;
    for (const HistoryRecord& r : log->records) {
        if (s.spots.contains(r.Aa)) {
            spots << r.Aa;
            EXPECT_EQ(r.msOfDay() / 60000, 10 * 60 + 5); // in its minute, 10:05
        } else if (!spots.isEmpty() && s.songs.contains(r.Aa)) {
            ++songsAfterBreak;
        }
    }
    EXPECT_EQ(spots, s.spots);
    EXPECT_GE(songsAfterBreak, 1); // the music went on after the break, the question still open
}

} // namespace
} // namespace veltra::playout::test
