// The program editor's model on a real data folder, the operations over more than the program shown: the
// deletion of a track from every program, the undo copy (also after the wizard and after another program's
// change), and the copy files of copy and paste with their names.
#include "editorfixture.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace veltra::editor::test {
namespace {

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

} // namespace
} // namespace veltra::editor::test
