// The program editor's model on a real data folder: what the list shows, what each operation writes, and
// the cases where an edit must not happen (the track limit, another program's change in between, an undo
// copy of another program, a bad copy-file name, a write that fails).
#include "common/codepage.h"
#include "common/schedulelock.h"
#include "common/text.h"
#include "editorfixture.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace veltra::editor::test {
namespace {

QString spaces(int n) {
    return QString(n, QLatin1Char(' '));
}

TEST(EditorTexts, MessageTableHintsAndQuestions) {
    const struct {
        int n;
        const char* text;
    } cases[] = {
        {0, "Copy program to file"},
        {6, "Selected track will deleted from whole program. Are you sure?"},
        {7, "Bad \"copy & paste\" file name"},
        {10, "Selected audio tracks will added to the above dates && hours. Are you sure?"},
        {12, "The program will be deleted. Are you sure?"},
        {16, "Program can accept up to 500 audio tracks"},
        {18, "Are you sure you want to delete file \""},
        {19, "Selected track will be deleted from all programs. Are you sure?"},
        {20, ""},
        {25, "View audio tracks with kind"},
        {26, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fhelp(c.n), QString::fromLatin1(c.text)) << c.n;

    // the marks are the Greek code page's bytes, as the list's font shows them
    EXPECT_EQ(randomMark(), fromCp1253(QByteArray("\x2E\xB0\x20\x95")));
    EXPECT_EQ(sequentialMark(), fromCp1253(QByteArray("\x97\x9B\x20\x20")));

    EditorFolder f;
    auto m = f.model();
    EXPECT_EQ(m->COPYname(), "COPY");
    EXPECT_EQ(m->copyHint(), "Copy program to file \"COPY\" Ctrl+C");
    EXPECT_EQ(m->pasteHint(), "Paste program from file \"COPY\" Ctrl+V");
    EXPECT_EQ(m->confirmCopy(), "Copy program to file \"COPY\".\rAre you sure?");
    EXPECT_EQ(ProgramModel::confirmDeleteCopy("COPY"), "Are you sure you want to delete file \"COPY\" ;");
    EXPECT_EQ(ProgramModel::confirmDeleteEvery(), Fhelp(6));
    EXPECT_EQ(ProgramModel::confirmDeleteEverywhere(), Fhelp(19));
    EXPECT_EQ(ProgramModel::confirmClear(), Fhelp(12));
    m->COPYnameChange("Morning");
    EXPECT_EQ(m->copyHint(), "Copy program to file \"Morning\" Ctrl+C");
}

TEST(EditorList, TrackLinesAndBlockTotals) {
    EditorFolder f;
    // records 1 (08:00, 3:30), 2 (08:00, 4:00), 3 (09:00, 2:15); the second one random
    f.write(f.day(kToday, DayKind::Music),
            {record(11, 8, 0, 210), record(12, 8, 0, 240, 1), record(13, 9, 0, 135)});
    auto m = f.model(DayKind::Music);
    const QStringList texts = m->listaTexts();
    ASSERT_EQ(texts.size(), 5);
    const QString line11 = displayLine("Song 11", "Artist 11", "Pop");
    EXPECT_EQ(texts[0], "08:00001" + line11 + sequentialMark());
    EXPECT_EQ(texts[0].size(), 68);
    EXPECT_TRUE(texts[1].startsWith("08:00002"));
    EXPECT_TRUE(texts[1].endsWith(randomMark()));
    EXPECT_EQ(texts[2], spaces(102) + "00:07:30");
    EXPECT_TRUE(texts[3].startsWith("09:00003"));
    EXPECT_EQ(texts[4], spaces(102) + "00:02:15");
    EXPECT_EQ(m->noym(), 3);
    EXPECT_EQ(m->selected(), 3); // the line of the file's last record
    // pieces for the window
    const EditorLine& l = m->lista()[1];
    EXPECT_EQ(l.zone, "08:00");
    EXPECT_EQ(l.number, 2);
    EXPECT_EQ(l.title, padOrCut("Song 12", 28));
    EXPECT_EQ(l.artist, padOrCut("Artist 12", 18));
    EXPECT_EQ(l.kind, padOrCut("Pop", 10));
    EXPECT_EQ(l.mark, randomMark());
    EXPECT_TRUE(m->lista()[2].total);
    EXPECT_EQ(m->lista()[2].totalTime, "00:07:30");

    // the commercials program: no mark
    f.write(f.day(kToday, DayKind::Commercials), {record(5, 7, 30, 30)});
    m->show(kToday, DayKind::Commercials);
    EXPECT_EQ(m->listaTexts(),
              (QStringList{"07:30001" + displayLine("Song 5", "Artist 5", "Pop"), spaces(102) + "00:00:30"}));
}

TEST(EditorList, LengthRulesInTheTotals) {
    const struct {
        qint32 start, end;
        const char* total;
    } cases[] = {
        {0, 210'000, "00:03:30"},
        {5'000, 1'000, "00:00:00"},   // end before start counts 0
        {0, 65 * 60'000, "00:05:00"}, // hours dropped
        {0, 59'999, "00:00:59"},      // milliseconds dropped
    };
    for (const auto& c : cases) {
        EditorFolder f;
        ScheduleRecord r = record(1, 10, 0);
        r.start = c.start;
        r.end = c.end;
        f.write(f.day(kToday, DayKind::Music), {r});
        auto m = f.model(DayKind::Music);
        ASSERT_EQ(m->lista().size(), 2);
        EXPECT_EQ(m->lista()[1].totalTime, c.total) << c.start << " " << c.end;
    }
}

TEST(EditorList, ZoneFieldsWrapAndTakeTheSelectedZone) {
    EditorFolder f;
    auto m = f.model();
    EXPECT_EQ(m->HH(), "00");
    EXPECT_EQ(m->MM(), "00");
    const struct {
        bool hour;
        int value;
        const char* text;
    } cases[] = {{false, 60, "00"}, {false, -1, "59"}, {false, 7, "07"},
                 {true, -1, "23"},  {true, 24, "00"},  {true, 9, "09"}};
    for (const auto& c : cases) {
        if (c.hour) {
            m->HHChange(c.value);
            EXPECT_EQ(m->HH(), c.text) << c.value;
        } else {
            m->MMChange(c.value);
            EXPECT_EQ(m->MM(), c.text) << c.value;
        }
    }
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 15), record(2, 9, 45)});
    m->LOADlista();
    m->listaClick(2); // 09:45
    EXPECT_EQ(m->HH(), "09");
    EXPECT_EQ(m->MM(), "45");
    m->listaClick(1); // a total line takes nothing from its spaces
    EXPECT_EQ(m->HH(), "09");
    EXPECT_EQ(m->MM(), "45");
}

TEST(EditorList, CommandsFollowTheSelectedLine) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music),
            {record(1, 8, 0), record(2, 8, 0), record(3, 8, 0), record(4, 9, 0)});
    auto m = f.model(DayKind::Music);
    // lines: 0,1,2 block 08:00, 3 total, 4 09:00, 5 total
    const EditorCommands all{true, true, true, true, true, true, true};
    m->listaClick(0);
    EXPECT_EQ(m->commands(), (EditorCommands{true, true, true, true, false, true, true}));
    m->listaClick(1);
    EXPECT_EQ(m->commands(), all);
    m->listaClick(2);
    EXPECT_EQ(m->commands(), (EditorCommands{true, true, true, true, true, false, true}));
    m->listaClick(4);
    EXPECT_EQ(m->commands(), (EditorCommands{true, true, true, true, false, false, true}));
    m->listaClick(3);
    EXPECT_EQ(m->commands(), EditorCommands{});
    const QByteArray before = veltra::test::readAll(f.day(kToday, DayKind::Music));
    EXPECT_FALSE(m->DELtrackClick().changed); // a double click on a total line deletes nothing
    EXPECT_EQ(veltra::test::readAll(f.day(kToday, DayKind::Music)), before);

    m->show(kToday.addDays(3), DayKind::Music); // no day file: an empty program
    EXPECT_TRUE(m->lista().isEmpty());
    EXPECT_EQ(m->noym(), 0);
    EXPECT_EQ(m->commands(), EditorCommands{});
}

TEST(EditorAdd, OneTrackTwiceAndTheNextRule) {
    EditorFolder f;
    auto m = f.model(DayKind::Commercials);
    m->MusicPROClick(0); // music, `cycleIN` shown
    EXPECT_FALSE(m->randomShown());
    m->setZone(7, 30);
    EditorResult r = m->addRows({row(9, 45)});
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.shows());
    EXPECT_EQ(m->listaTexts().value(0).left(8), "07:30001");
    EXPECT_EQ(m->listaTexts().value(1), spaces(102) + "00:00:45");
    EXPECT_EQ(m->noym(), 1);
    m->randomINClick();
    m->addRows({row(9, 45)});
    const QList<ScheduleRecord> file = f.read(f.day(kToday, DayKind::Music));
    ASSERT_EQ(file.size(), 2);
    EXPECT_DOUBLE_EQ(file[0].zone, 0.3125);
    EXPECT_EQ(file[0].next, 0);
    EXPECT_EQ(file[1].next, 1);
    EXPECT_EQ(m->listaTexts(),
              (QStringList{m->listaTexts()[0], m->listaTexts()[1], spaces(102) + "00:01:30"}));
    EXPECT_TRUE(m->listaTexts()[1].startsWith("07:30002"));
    EXPECT_EQ(m->selected(), 1); // the line of the last track added
    // switching to music again starts with the sequential rule
    m->MusicPROClick(1);
    m->MusicPROClick(0);
    EXPECT_FALSE(m->randomShown());
}

TEST(EditorAdd, TheTrackLimitStopsTheWalkWithOneMessage) {
    EditorFolder f;
    QList<ScheduleRecord> program;
    for (int i = 0; i < 495; ++i)
        program << record(1000 + i, 6, 0);
    f.write(f.day(kToday, DayKind::Music), program);
    auto m = f.model(DayKind::Music);
    QList<LibraryRow> marked;
    for (int k = 1; k <= 10; ++k)
        marked << row(k);
    int steps = 0;
    const EditorResult r = m->addRows(marked, [&](int, int) { ++steps; });
    EXPECT_EQ(r.message, Fhelp(16)); // once: one result, one message
    EXPECT_EQ(r.box, EditorResult::Box::Information);
    EXPECT_EQ(steps, 5);
    const QList<qint32> keys = f.keys(f.day(kToday, DayKind::Music));
    ASSERT_EQ(keys.size(), 500);
    EXPECT_EQ(keys.mid(495), (QList<qint32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m->noym(), 500);

    // a full program refuses before anything is written (not even the undo copy)
    QFile::remove(f.data("undo.tmp"));
    const EditorResult full = m->addRows({row(77)});
    EXPECT_EQ(full.message, Fhelp(16));
    EXPECT_FALSE(full.changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)).size(), 500);
    EXPECT_FALSE(QFile::exists(f.data("undo.tmp")));

    // a paste stops at 500 the same way, the records before the limit kept
    f.write(f.data("COPY"), {record(61, 9, 0), record(62, 9, 0), record(63, 9, 0)});
    QList<ScheduleRecord> spots;
    for (int i = 0; i < 498; ++i)
        spots << record(2000 + i, 7, 0);
    f.write(f.day(kToday, DayKind::Commercials), spots);
    m->MusicPROClick(1);
    EXPECT_FALSE(m->confirmCopyFile("COPY").shows());
    const EditorResult pasted = m->pasteBUTClick();
    EXPECT_EQ(pasted.message, Fhelp(16));
    EXPECT_TRUE(pasted.changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Commercials)).mid(496), (QList<qint32>{2496, 2497, 61, 62}));
}

TEST(EditorDelete, TheMiddleOfABlockOfThree) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 0, 60), record(2, 8, 0, 120), record(3, 8, 0, 180)});
    auto m = f.model(DayKind::Music);
    EXPECT_EQ(m->lista()[3].totalTime, "00:06:00");
    m->listaClick(1);
    const EditorResult r = m->DELtrackClick();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{1, 3}));
    EXPECT_EQ(f.keys(f.data("backup.kvr")), (QList<qint32>{1, 2, 3})); // the copy it was rebuilt from
    EXPECT_EQ(f.keys(f.data("undo.tmp")), (QList<qint32>{1, 2, 3}));
    ASSERT_EQ(m->lista().size(), 3);
    EXPECT_TRUE(m->lista()[1].text.startsWith("08:00002"));
    EXPECT_EQ(m->lista()[1].title, padOrCut("Song 3", 28));
    EXPECT_EQ(m->lista()[2].text, spaces(102) + "00:04:00");
    EXPECT_EQ(m->selected(), 1);
}

TEST(EditorDelete, EveryOccurrenceWhateverTheZone) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music),
            {record(7, 8, 0), record(2, 8, 0), record(7, 9, 0), record(7, 23, 59)});
    auto m = f.model(DayKind::Music);
    m->listaClick(m->lineOfRecord(2));
    EXPECT_TRUE(m->DELallClick().changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{2}));
    EXPECT_EQ(m->noym(), 1);
}

TEST(EditorMove, ChangesTheRecordNumberNotTheZone) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 0), record(2, 8, 0), record(3, 9, 0)});
    auto m = f.model(DayKind::Music);
    m->listaClick(1); // 08:00002, key 2
    EXPECT_TRUE(m->GOdownClick(0).changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{2, 1, 3}));
    EXPECT_EQ(m->lista()[0].text.left(8), "08:00001");
    EXPECT_EQ(m->lista()[0].title, padOrCut("Song 2", 28));
    EXPECT_EQ(m->selected(), 0);
    EXPECT_FALSE(m->commands().GOup);
    const QList<ScheduleRecord> file = f.read(f.day(kToday, DayKind::Music));
    EXPECT_EQ(CUtime(false, file[0].zone), "08:00");
    // a move across a total line is refused
    m->listaClick(1);
    EXPECT_FALSE(m->GOdownClick(2).changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{2, 1, 3}));
}

TEST(EditorDelete, EverywhereFromTodayOnAndFromTheCopies) {
    EditorFolder f;
    const QList<ScheduleRecord> mixed{record(5, 8, 0), record(6, 8, 0), record(5, 9, 0)};
    const QString yesterday = f.day(kToday.addDays(-1), DayKind::Music);
    const QStringList cleaned{f.day(kToday, DayKind::Music),
                              f.day(kToday, DayKind::Commercials),
                              f.day(kToday.addDays(400), DayKind::Commercials),
                              f.data("COPY"),
                              f.data("undo.tmp"),
                              f.data("backup.kvr"),
                              f.data("wizard.kvr"),
                              f.data("notadate.mus")};
    // (and the temporary file of a day file's rewrite that a crash cut short)
    const QStringList untouched{yesterday, f.data("abc.xyz"), f.data("01S01S2031.spt.tmp")};
    for (const QString& p : cleaned + untouched)
        f.write(p, mixed);
    auto m = f.model(DayKind::Music);
    m->listaClick(m->lineOfRecord(0));
    ASSERT_EQ(m->theAA(), 5);
    QList<int> progress;
    f.host.calls.clear();
    bool tickedThroughTheWalk = true;
    const EditorResult r = m->APOpantouClick([&](int done, int) {
        progress << done;
        tickedThroughTheWalk = tickedThroughTheWalk && f.host.tickOn;
    });
    // the walk may take seconds: the tick goes on meanwhile, so that a song that ends is followed
    EXPECT_TRUE(tickedThroughTheWalk);
    // both of today's programs changed: both reach the air, while the tick is paused
    EXPECT_EQ(f.host.calls, (QStringList{"off", "reload mus", "reload spt", "on"}));
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.shows()) << r.message.toStdString();
    for (const QString& p : cleaned)
        EXPECT_EQ(f.keys(p), (QList<qint32>{6})) << p.toStdString();
    for (const QString& p : untouched)
        EXPECT_EQ(f.keys(p), (QList<qint32>{5, 6, 5})) << p.toStdString();
    EXPECT_EQ(progress.size(), cleaned.size());
    EXPECT_EQ(m->noym(), 1);
}

TEST(EditorUndo, PutsTheProgramBackOnce) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 0)});
    auto m = f.model(DayKind::Music);
    EXPECT_FALSE(m->undoEnabled());
    m->addRows({row(2)});
    EXPECT_TRUE(m->undoEnabled());
    EXPECT_TRUE(m->SpeedButton9Click().changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{1}));
    EXPECT_FALSE(m->undoEnabled());
    EXPECT_FALSE(m->SpeedButton9Click().changed);

    // a change to a program that did not exist: undo removes the program again, on purpose (marked so), and
    // says nothing: it is a success, not a bad copy-file name
    m->show(kToday.addDays(1), DayKind::Music);
    m->addRows({row(3)});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const EditorResult r = m->SpeedButton9Click();
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.shows()) << r.message.toStdString();
    EXPECT_FALSE(QFile::exists(f.day(kToday.addDays(1), DayKind::Music)));
    EXPECT_TRUE(removedOnPurpose(f.day(kToday.addDays(1), DayKind::Music), before));

    // with the undo setting off there is nothing to undo
    m->setUndoSetting(false);
    m->addRows({row(4)});
    EXPECT_FALSE(m->undoEnabled());
}

TEST(EditorUndo, NeverWritesOneDatesCopyIntoAnother) {
    EditorFolder f;
    const QString today = f.day(kToday, DayKind::Music);
    const QString tomorrow = f.day(kToday.addDays(1), DayKind::Music);
    f.write(today, {record(1, 8, 0)});
    f.write(tomorrow, {record(9, 8, 0), record(9, 9, 0)});
    auto m = f.model(DayKind::Music);
    m->addRows({row(2)});
    ASSERT_TRUE(m->undoEnabled());
    m->setDate(kToday.addDays(1)); // the date moved without the date field (the wizard, the today click)
    EXPECT_FALSE(m->undoEnabled());
    const EditorResult r = m->SpeedButton9Click();
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.box, EditorResult::Box::Warning);
    EXPECT_TRUE(r.message.contains("14/12/2026")) << r.message.toStdString();
    EXPECT_EQ(f.keys(tomorrow), (QList<qint32>{9, 9}));
    EXPECT_EQ(f.keys(today), (QList<qint32>{1, 2}));
    m->setDate(kToday); // back on its own program the undo works
    EXPECT_TRUE(m->SpeedButton9Click().changed);
    EXPECT_EQ(f.keys(today), (QList<qint32>{1}));

    // the commercials program of the same date is another program too
    m->addRows({row(3)});
    m->show(kToday, DayKind::Commercials);
    EXPECT_FALSE(m->SpeedButton9Click().changed);
    EXPECT_FALSE(QFile::exists(f.day(kToday, DayKind::Commercials)));
}

// The wizard keeps the undo copy of the program shown, appends to several dates and leaves the editor on the
// last one: undo then acts only on the program the copy is of, and only while it holds what the wizard left.
TEST(EditorUndo, AfterTheWizardOnlyTheProgramTheCopyIsOf) {
    EditorFolder f;
    const QString today = f.day(kToday, DayKind::Music);
    const QString later = f.day(kToday.addDays(2), DayKind::Music);
    f.write(today, {record(1, 8, 0)});
    auto m = f.model(DayKind::Music);
    m->KeepUNDO();
    EXPECT_EQ(f.keys(f.data("undo.tmp")), (QList<qint32>{1}));
    // the wizard's appends to today and to a later date
    for (const QString& path : {today, later})
        rewriteScheduleFile(path, [](QList<ScheduleRecord>& r) {
            r.append(record(7, 10, 0));
            return true;
        });
    m->afterOutsideChange(kToday.addDays(2), DayKind::Music, true);
    EXPECT_EQ(m->date(), kToday.addDays(2));
    EXPECT_TRUE(m->randomShown());
    EXPECT_EQ(m->noym(), 1);
    EXPECT_FALSE(m->undoEnabled());
    EXPECT_FALSE(m->SpeedButton9Click().changed);
    EXPECT_EQ(f.keys(later), (QList<qint32>{7}));
    m->setDate(kToday);
    ASSERT_TRUE(m->undoEnabled());
    EXPECT_TRUE(m->SpeedButton9Click().changed);
    EXPECT_EQ(f.keys(today), (QList<qint32>{1}));
    EXPECT_EQ(f.keys(later), (QList<qint32>{7}));

    // a wizard run that changed nothing of the program shown leaves no undo
    m->KeepUNDO();
    m->afterOutsideChange(kToday, DayKind::Commercials, false);
    m->show(kToday, DayKind::Music);
    EXPECT_FALSE(m->undoEnabled());

    // with the undo setting off no copy is kept
    m->setUndoSetting(false);
    QFile::remove(f.data("undo.tmp"));
    m->KeepUNDO();
    EXPECT_FALSE(QFile::exists(f.data("undo.tmp")));
}

TEST(EditorUndo, RefusedWhenAnotherProgramChangedTheCopyOrTheProgram) {
    for (const bool copyChanged : {true, false}) {
        EditorFolder f;
        const QString today = f.day(kToday, DayKind::Music);
        f.write(today, {record(1, 8, 0)});
        auto m = f.model(DayKind::Music);
        m->addRows({row(2)});
        if (copyChanged)
            f.write(f.data("undo.tmp"), {record(50, 1, 0)}); // another editor kept its own undo copy
        else
            f.write(today, {record(1, 8, 0), record(2, 8, 0), record(60, 9, 0)}); // another program added
        const QByteArray before = veltra::test::readAll(today);
        const EditorResult r = m->SpeedButton9Click();
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.message, ProgramModel::changedElsewhereText());
        EXPECT_EQ(veltra::test::readAll(today), before);
        EXPECT_FALSE(m->undoEnabled());
    }
}

TEST(EditorCopy, BadCopyFileNamesAreRefused) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 0)});
    auto m = f.model(DayKind::Music);
    const struct {
        const char* name;
        const char* why; // a part of the reason; empty: accepted
    } cases[] = {
        {"", "needs a name"},
        {"   ", "needs a name"},
        {"../radio.ini", "data folder"},
        {"sub/COPY", "data folder"},
        {"..", "data folder"},
        {"a\\b", "data folder"},
        {"tab\there", "control character"},
        {"line\nfeed", "control character"},
        {".hidden", "hidden"},
        {"14S12S2026.mus", "day's program"},
        {"01S01S2027.SPT", "day's program"},
        {"14S12S2026", "reads as a date"},
        {"undo.tmp", "working file"},
        {"UNDO", "working file"},
        {"backup.kvr", "working file"},
        {"schedule.lock", "working file"},
        {"wizard.kvr", "working file"},
        {"COPY.tmp", "working files"},
        {"COPY", ""},
        {"Morning show", ""},
        {"abc.xyz", ""},
        {"Πρωινό", ""},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString problem = m->copyNameProblem(name);
        SCOPED_TRACE(name.toStdString());
        if (*c.why == 0) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.why))) << problem.toStdString();
        // refused by every way the name reaches a file, and nothing is written
        m->COPYnameChange(name);
        const QStringList before = QDir(f.installation.dataFolder()).entryList(QDir::Files | QDir::Hidden);
        const EditorResult copy = m->copyBUTClick();
        EXPECT_FALSE(copy.changed);
        EXPECT_EQ(copy.message, problem);
        EXPECT_FALSE(m->confirmCopyFile(name).message.isEmpty());
        EXPECT_FALSE(m->deleteCopyFile(name).changed);
        EXPECT_EQ(QDir(f.installation.dataFolder()).entryList(QDir::Files | QDir::Hidden), before);
    }
}

TEST(EditorCopy, CopyPasteAndTheCopyFileList) {
    EditorFolder f;
    const QDate oct10(2026, 10, 10), oct11(2026, 10, 11);
    f.write(f.day(oct10, DayKind::Music), {record(1, 8, 0), record(2, 9, 30, 60, 1)});
    f.write(f.day(oct11, DayKind::Music), {record(7, 6, 0)});
    auto m = f.model(DayKind::Music, oct10);
    EXPECT_FALSE(m->pasteEnabled());
    EXPECT_TRUE(m->copyBUTClick().changed);
    EXPECT_TRUE(m->pasteEnabled());
    EXPECT_EQ(veltra::test::readAll(f.data("COPY")), veltra::test::readAll(f.day(oct10, DayKind::Music)));
    m->COPYnameChange("abc.xyz");
    m->copyBUTClick();
    m->COPYnameChange("Other");
    m->copyBUTClick();
    EXPECT_EQ(m->TEpilogh(), (QStringList{"COPY", "Other"})); // names with an extension are not listed

    m->hmeromhniaChange(oct11);
    m->MusicPROClick(1);
    m->MusicPROClick(0); // a switch of kind disables paste
    EXPECT_FALSE(m->pasteEnabled());
    EXPECT_FALSE(m->confirmCopyFile("COPY").shows());
    EXPECT_EQ(m->COPYname(), "COPY");
    EXPECT_TRUE(m->pasteEnabled());
    EXPECT_TRUE(m->pasteBUTClick().changed);
    EXPECT_TRUE(m->pasteBUTClick().changed);
    const QList<ScheduleRecord> pasted = f.read(f.day(oct11, DayKind::Music));
    ASSERT_EQ(pasted.size(), 5);
    EXPECT_EQ(pasted[1], record(1, 8, 0));
    EXPECT_EQ(pasted[2], record(2, 9, 30, 60, 1)); // zone and next rule kept
    EXPECT_EQ(m->lista().size(), 8);               // three blocks with their totals
    EXPECT_EQ(m->selected(), 0);

    // a copy of an empty program is an empty file, and pasting it says so
    m->show(QDate(2030, 1, 1), DayKind::Music);
    m->COPYnameChange("Empty");
    m->copyBUTClick(); // disabled with an empty program
    EXPECT_FALSE(QFile::exists(f.data("Empty")));
    EXPECT_TRUE(m->COPYto("Empty").changed);
    EXPECT_EQ(QFileInfo(f.data("Empty")).size(), 0);
    m->confirmCopyFile("Empty");
    const EditorResult r = m->pasteBUTClick();
    EXPECT_EQ(r.message, Fhelp(7));
    EXPECT_FALSE(r.changed);

    EXPECT_TRUE(m->deleteCopyFile("Other").changed);
    EXPECT_EQ(m->TEpilogh(), (QStringList{"COPY", "Empty"}));
}

TEST(EditorConcurrency, AChangeBetweenLoadAndEditIsNotOverwritten) {
    enum Op { Delete, DeleteEvery, MoveUp, Everywhere };
    for (const Op op : {Delete, DeleteEvery, MoveUp, Everywhere}) {
        SCOPED_TRACE(int(op));
        EditorFolder f;
        const QString path = f.day(kToday, DayKind::Music);
        f.write(path, {record(1, 8, 0), record(2, 8, 0), record(3, 8, 0)});
        auto m = f.model(DayKind::Music);
        m->listaClick(1); // record 2
        // another program (the recorder, veltra-program, a second editor) rewrites the program meanwhile
        const QList<ScheduleRecord> theirs{record(1, 8, 0), record(3, 8, 0), record(2, 8, 0),
                                           record(4, 8, 0)};
        rewriteScheduleFile(path, [&](QList<ScheduleRecord>& records) {
            records = theirs;
            return true;
        });
        const QByteArray before = veltra::test::readAll(path);
        EditorResult r;
        switch (op) {
        case Delete:
            r = m->DELtrackClick();
            break;
        case DeleteEvery:
            r = m->DELallClick();
            break;
        case MoveUp:
            r = m->GOdownClick(0);
            break;
        case Everywhere:
            r = m->APOpantouClick();
            break;
        }
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.box, EditorResult::Box::Warning);
        EXPECT_EQ(r.message, ProgramModel::changedElsewhereText());
        EXPECT_EQ(veltra::test::readAll(path), before);
        EXPECT_EQ(m->noym(), 4); // the list shows the program as it now is
        EXPECT_TRUE(f.host.tickOn);
    }
}

TEST(EditorFailure, AWriteThatFailsKeepsTheOldFileAndSaysSo) {
    EditorFolder f;
    const QString path = f.day(kToday, DayKind::Music);
    f.write(path, {record(1, 8, 0), record(2, 8, 0)});
    auto m = f.model(DayKind::Music);
    // the rewrite's temporary file cannot be made: a folder stands in its place
    ASSERT_TRUE(QDir().mkpath(path + ".tmp"));
    const QByteArray before = veltra::test::readAll(path);
    for (int op = 0; op < 3; ++op) {
        f.host.calls.clear();
        m->listaClick(0);
        const EditorResult r = op == 0   ? m->addRows({row(3)})
                               : op == 1 ? m->DELtrackClick()
                                         : m->GOdownClick(2);
        EXPECT_FALSE(r.changed) << op;
        EXPECT_EQ(r.box, EditorResult::Box::Warning) << op;
        EXPECT_TRUE(r.message.contains("could not be changed")) << r.message.toStdString();
        EXPECT_EQ(veltra::test::readAll(path), before) << op;
        EXPECT_EQ(f.host.calls.value(0), "off");
        EXPECT_EQ(f.host.calls.last(), "on"); // the tick resumed after the failure
    }
    EXPECT_EQ(m->noym(), 2);
}

TEST(EditorFailure, ABusyLockChangesNothing) {
    EditorFolder f;
    const QString path = f.day(kToday, DayKind::Music);
    f.write(path, {record(1, 8, 0)});
    auto m = f.model(DayKind::Music);
    m->setLockWait(std::chrono::milliseconds(50));
    const ScheduleLock held(f.installation.dataFolder());
    const EditorResult r = m->addRows({row(3)});
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(r.message.contains("another program")) << r.message.toStdString();
    EXPECT_EQ(f.keys(path), (QList<qint32>{1}));
}

// While another program holds the schedule lock the tick is not paused and the host lets the air go on;
// the change is made as soon as the lock is free.
TEST(EditorFailure, TheWaitForTheLockLetsTheAirGoOn) {
    EditorFolder f;
    const QString path = f.day(kToday, DayKind::Music);
    f.write(path, {record(1, 8, 0)});
    struct WaitingHost : RecordingHost {
        std::function<void()> waiting;
        void waitingForLock() override { waiting(); }
    } host;
    ProgramModel m(f.installation, host);
    m.show(kToday, DayKind::Music);
    m.setZone(10, 5);
    auto held = std::make_unique<ScheduleLock>(f.installation.dataFolder());
    int waits = 0;
    host.calls.clear();
    host.waiting = [&] {
        EXPECT_TRUE(host.tickOn) << "the tick is paused while the lock is waited for";
        if (++waits == 20) held.reset(); // the other program is done
    };
    const EditorResult r = m.addRows({row(3)});
    EXPECT_TRUE(r.changed) << r.message.toStdString();
    EXPECT_EQ(waits, 20);
    EXPECT_EQ(f.keys(path), (QList<qint32>{1, 3}));
    EXPECT_EQ(host.calls, (QStringList{"off", "reload mus", "on"}));
}

TEST(EditorHostCalls, EveryChangePausesTheTickAndReloadsTodayWhilePaused) {
    EditorFolder f;
    auto m = f.model(DayKind::Music);
    f.host.calls.clear();
    m->setZone(10, 5);
    m->addRows({row(1)});
    EXPECT_EQ(f.host.calls, (QStringList{"off", "reload mus", "on"}));
    f.host.calls.clear();
    m->MusicPROClick(3); // today's commercials
    EXPECT_EQ(f.host.calls, (QStringList{"off", "reload spt", "on"}));
    EXPECT_EQ(m->kind(), DayKind::Commercials);
    EXPECT_EQ(m->date(), kToday);
    EXPECT_EQ(f.host.reloadsWhileTicking, 0);
}

TEST(EditorClear, DeletesTheProgramFile) {
    EditorFolder f;
    const QString path = f.day(kToday, DayKind::Music);
    f.write(path, {record(1, 8, 0), record(2, 9, 0)});
    auto m = f.model(DayKind::Music);
    EXPECT_TRUE(m->LresetClick().changed);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(m->lista().isEmpty());
    EXPECT_EQ(m->noym(), 0);
    EXPECT_EQ(m->commands(), EditorCommands{});
    EXPECT_EQ(f.keys(f.data("undo.tmp")), (QList<qint32>{1, 2}));
    EXPECT_TRUE(m->SpeedButton9Click().changed);
    EXPECT_EQ(f.keys(path), (QList<qint32>{1, 2}));
}

} // namespace
} // namespace veltra::editor::test
