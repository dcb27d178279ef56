// The program editor's model on a real data folder: what the list shows, what each operation on the program
// shown writes, and the cases where an edit must not happen (the track limit, another program's change in
// between, a write that fails). The operations over more than the program shown: test_programcopies.cpp.
#include "common/codepage.h"
#include "common/library.h"
#include "common/schedulelock.h"
#include "common/text.h"
#include "editorfixture.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace veltra::editor::test {
namespace {

// Total lines put 102 spaces before their hh:mm:ss time, so the expected total texts are built
// from this.
QString spaces(int n) {
    return QString(n, QLatin1Char(' '));
}

// Fhelp maps a message number to its fixed English text; numbers 20 and 26 give an empty string,
// so the case table checks both filled and empty entries.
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
    // QString::fromLatin1 is needed because the expected texts are plain bytes and Fhelp returns a
    // QString.
    for (const auto& c : cases)
        EXPECT_EQ(Fhelp(c.n), QString::fromLatin1(c.text)) << c.n;

    // the marks are the Greek code page's bytes, as the list's font shows them
    EXPECT_EQ(randomMark(), fromCp1253(QByteArray("\x2E\xB0\x20\x95")));
    EXPECT_EQ(sequentialMark(), fromCp1253(QByteArray("\x97\x9B\x20\x20")));

    // A fresh model starts with the copy-file name "COPY", and every hint and question below is
    // built around that name.
    EditorFolder f;
    auto m = f.model();
    EXPECT_EQ(m->COPYname(), "COPY");
    EXPECT_EQ(m->copyHint(), "Copy program to file \"COPY\" Ctrl+C");
    EXPECT_EQ(m->pasteHint(), "Paste program from file \"COPY\" Ctrl+V");
    EXPECT_EQ(m->confirmCopy(), "Copy program to file \"COPY\".\rAre you sure?");
    // This question ends with " ;", unlike the others, which end with "?".
    EXPECT_EQ(ProgramModel::confirmDeleteCopy("COPY"), "Are you sure you want to delete file \"COPY\" ;");
    EXPECT_EQ(ProgramModel::confirmDeleteEvery(), Fhelp(6));
    EXPECT_EQ(ProgramModel::confirmDeleteEverywhere(), Fhelp(19));
    EXPECT_EQ(ProgramModel::confirmClear(), Fhelp(12));
    // Renaming the copy file changes the hint right away, with no reload.
    m->COPYnameChange("Morning");
    EXPECT_EQ(m->copyHint(), "Copy program to file \"Morning\" Ctrl+C");
}

TEST(EditorList, TrackLinesAndBlockTotals) {
    EditorFolder f;
    // records 1 (08:00, 3:30), 2 (08:00, 4:00), 3 (09:00, 2:15); the second one random
    f.write(f.day(kToday, DayKind::Music),
            {record(11, 8, 0, 210), record(12, 8, 0, 240, 1), record(13, 9, 0, 135)});
    // Lines: 08:00 track 1, 08:00 track 2, the 08:00 total (3:30 + 4:00 = 00:07:30), 09:00 track 3
    // and its total 00:02:15, which makes five lines.
    auto m = f.model(DayKind::Music);
    const QStringList texts = m->listaTexts();
    ASSERT_EQ(texts.size(), 5);
    const QString line11 = displayLine("Song 11", "Artist 11", "Pop");
    // A track line is its zone, a three-digit record number, the padded display line and the
    // rule's mark; the whole line is 68 characters.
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
    // The window's pieces are padded or cut to fixed widths: 28 for the title, 18 for the artist
    // and 10 for the kind.
    EXPECT_EQ(l.title, padOrCut("Song 12", 28));
    EXPECT_EQ(l.artist, padOrCut("Artist 12", 18));
    EXPECT_EQ(l.kind, padOrCut("Pop", 10));
    EXPECT_EQ(l.mark, randomMark());
    EXPECT_TRUE(m->lista()[2].total);
    EXPECT_EQ(m->lista()[2].totalTime, "00:07:30");

    // the commercials program: no mark
    f.write(f.day(kToday, DayKind::Commercials), {record(5, 7, 30, 30)});
    // Switching kind reloads the list from the other day file of the same date.
    m->show(kToday, DayKind::Commercials);
    EXPECT_EQ(m->listaTexts(),
              (QStringList{"07:30001" + displayLine("Song 5", "Artist 5", "Pop"), spaces(102) + "00:00:30"}));
}

// The artist/customer column (and the title) show the library's whole texts where a line holds cuts of
// them: read in one query per load from a real SQLite library; a name of exactly 18 characters, a track
// deleted from the library and a customer renamed since keep the line's own text; a library that fails
// leaves every line as it is.
TEST(EditorList, WholeNamesFromTheLibraryOneReadPerLoad) {
    // Each case has a customer name of kArtistSize characters, longer than the 18 a line holds, so
    // only the library can give the whole text back.
    EditorFolder f;
    const QString greek = QStringLiteral("ΑΦΟΙ ΠΑΠΑΔΟΠΟΥΛΟΙ ΑΡΤΟΠΟΙΙΑ ΑΕ");
    const QString latin = QStringLiteral("Papadopoulos Brothers Bakery S");
    // The title is 29 characters, one more than the 28-character title column, so the whole title
    // also has to come from the library.
    const QString longTitle = QStringLiteral("Χειμωνιάτικες Προσφορές Τώρα!"); // 29
    ASSERT_EQ(greek.size(), kArtistSize);
    ASSERT_EQ(latin.size(), kArtistSize);
    // wantTitle and wantArtist are what completeTexts should show; gone removes the row after the
    // record is made, and renamed changes the library's artist afterwards.
    struct Case {
        QString title, customer;
        bool gone = false;
        QString renamed = {};
        QString wantTitle, wantArtist;
    };
    // Case D's row is deleted, so its line keeps the trimmed 18-character cut; case E's customer
    // is renamed, so the library's name no longer begins with the cut and the cut stays.
    const Case cases[] = {
        {"Spot A", greek, false, {}, "Spot A", greek},
        {longTitle, latin, false, {}, longTitle, latin},
        {"Spot C", "Exactly Eighteen C", false, {}, "Spot C", "Exactly Eighteen C"},
        {"Spot D", greek, true, {}, "Spot D", greek.left(18).trimmed()},
        {"Spot E", latin, false, "Another Customer Altogether", "Spot E", latin.left(18)},
    };
    const QString libraryFile = f.dir.file(QStringLiteral("library.sqlite"));
    QList<ScheduleRecord> records;
    {
        // The library is written in its own scope, so this writing handle is closed before the
        // read-only reader opens the same file.
        LibraryDatabase db(LibraryLocation::sqlite(libraryFile));
        int minute = 0;
        for (const Case& c : cases) {
            LibraryRow r = row(0, 30, c.title);
            r.Artist = c.customer;
            r.Aa = db.append(r);
            // Each case gets its own zone, 10:00, 10:01 and so on, from the increasing minute.
            records << SETaTRACK(r, QStringLiteral("10"),
                                 QStringLiteral("%1").arg(minute++, 2, 10, QLatin1Char('0')), false);
            // The record is already built, so the program still refers to a key the library no
            // longer has.
            if (c.gone) db.remove(r.Aa);
            if (!c.renamed.isEmpty()) {
                r.Artist = c.renamed;
                ASSERT_TRUE(db.update(r));
            }
        }
    }
    f.write(f.day(kToday, DayKind::Commercials), records);
    // A read-only handle is enough, because the model only looks rows up by key.
    LibraryDatabase reader(LibraryLocation::sqlite(libraryFile), LibraryDatabase::Access::ReadOnly);
    int reads = 0;
    auto m = f.model(DayKind::Commercials);
    // The callback counts the queries, so the test can check that one load costs one read of all
    // the keys.
    m->setLibraryRows([&](const std::vector<qint32>& keys) {
        ++reads;
        return reader.rowsOfKeys(keys);
    });
    m->show(kToday, DayKind::Commercials);
    const auto shown = [&] {
        QStringList out;
        for (const EditorLine& l : m->lista())
            if (!l.total) out << l.wholeTitle + QLatin1Char('|') + l.wholeArtist;
        return out;
    };
    QStringList cut, whole;
    for (const Case& c : cases) {
        // This is what a line holds by itself: the title cut to 28 and the customer cut to 18,
        // then trimmed.
        cut << c.title.left(28).trimmed() + QLatin1Char('|') + c.customer.left(18).trimmed();
        whole << c.wantTitle + QLatin1Char('|') + c.wantArtist;
    }
    EXPECT_EQ(shown(), cut); // until the window asks, the lines' own texts
    // completeTexts is what asks the library; before this call the whole-text fields only hold the
    // cut texts.
    m->completeTexts();
    EXPECT_EQ(shown(), whole);
    EXPECT_EQ(reads, 1);
    // A second call on the same load uses what the first read got, so the counter stays at 1.
    m->completeTexts();
    EXPECT_EQ(reads, 1) << "one read per load";
    // A reload discards the completed texts, so the next completeTexts reads again and the count
    // reaches 2.
    m->LOADlista();
    m->completeTexts();
    EXPECT_EQ(shown(), whole);
    EXPECT_EQ(reads, 2);
    // The list's texts (and so print.tmp) stay as the program holds them.
    EXPECT_TRUE(m->listaTexts().first().contains(displayLine("Spot A", greek, "Pop")));

    // A library that throws must not stop the load; every line falls back to its cut texts.
    m->setLibraryRows(
        [](const std::vector<qint32>&) -> std::vector<LibraryRow> { throw LibraryError("gone"); });
    m->LOADlista();
    m->completeTexts();
    EXPECT_EQ(shown(), cut);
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
    // A new folder per case keeps each total from one single record.
    for (const auto& c : cases) {
        EditorFolder f;
        ScheduleRecord r = record(1, 10, 0);
        r.start = c.start;
        r.end = c.end;
        f.write(f.day(kToday, DayKind::Music), {r});
        auto m = f.model(DayKind::Music);
        // One record gives its track line and its block's total line.
        ASSERT_EQ(m->lista().size(), 2);
        EXPECT_EQ(m->lista()[1].totalTime, c.total) << c.start << " " << c.end;
    }
}

// The hour and minute fields wrap around: the minute goes 60 to 00 and -1 to 59, the hour goes -1
// to 23 and 24 to 00.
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
    // After the load the lines are: 0 for 08:15, 1 its total, 2 for 09:45, 3 its total.
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 15), record(2, 9, 45)});
    m->LOADlista();
    // Selecting a track line copies its zone into the hour and minute fields.
    m->listaClick(2); // 09:45
    EXPECT_EQ(m->HH(), "09");
    EXPECT_EQ(m->MM(), "45");
    m->listaClick(1); // a total line takes nothing from its spaces
    EXPECT_EQ(m->HH(), "09");
    EXPECT_EQ(m->MM(), "45");
}

// Commands are seven flags for the selected line; a block's first line clears the fifth and its
// last line clears the sixth.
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
    // A total line enables no command at all.
    m->listaClick(3);
    EXPECT_EQ(m->commands(), EditorCommands{});
    const QByteArray before = veltra::test::readAll(f.day(kToday, DayKind::Music));
    EXPECT_FALSE(m->DELtrackClick().changed); // a double click on a total line deletes nothing
    EXPECT_EQ(veltra::test::readAll(f.day(kToday, DayKind::Music)), before);

    // Showing a date that has no day file gives an empty list, no tracks and no commands, without
    // an error.
    m->show(kToday.addDays(3), DayKind::Music); // no day file: an empty program
    EXPECT_TRUE(m->lista().isEmpty());
    EXPECT_EQ(m->noym(), 0);
    EXPECT_EQ(m->commands(), EditorCommands{});
}

// The model opens on commercials, so this also shows that adding after the switch writes to the
// music file.
TEST(EditorAdd, OneTrackTwiceAndTheNextRule) {
    EditorFolder f;
    auto m = f.model(DayKind::Commercials);
    m->MusicPROClick(0); // music, `cycleIN` shown
    EXPECT_FALSE(m->randomShown());
    // The zone is kept as a fraction of the day: 7:30 is 450 of 1440 minutes, which is 0.3125.
    m->setZone(7, 30);
    EditorResult r = m->addRows({row(9, 45)});
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.shows());
    EXPECT_EQ(m->listaTexts().value(0).left(8), "07:30001");
    // The single 45-second track makes the block's total 00:00:45.
    EXPECT_EQ(m->listaTexts().value(1), spaces(102) + "00:00:45");
    EXPECT_EQ(m->noym(), 1);
    // randomINClick sets the next rule to 1 for the track added next; the first track keeps rule
    // 0.
    m->randomINClick();
    m->addRows({row(9, 45)});
    const QList<ScheduleRecord> file = f.read(f.day(kToday, DayKind::Music));
    ASSERT_EQ(file.size(), 2);
    EXPECT_DOUBLE_EQ(file[0].zone, 0.3125);
    EXPECT_EQ(file[0].next, 0);
    EXPECT_EQ(file[1].next, 1);
    // Two 45-second tracks in the same zone give one block, with the total 00:01:30 on its third
    // line.
    EXPECT_EQ(m->listaTexts(),
              (QStringList{m->listaTexts()[0], m->listaTexts()[1], spaces(102) + "00:01:30"}));
    EXPECT_TRUE(m->listaTexts()[1].startsWith("07:30002"));
    EXPECT_EQ(m->selected(), 1); // the line of the last track added
    // switching to music again starts with the sequential rule
    m->MusicPROClick(1);
    m->MusicPROClick(0);
    EXPECT_FALSE(m->randomShown());
}

// 495 records plus 10 marked rows passes the 500 limit; only 5 are added.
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
    // The progress callback runs once for each track added, so it counts 5 and not 10.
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
    // With 500 tracks already there, the limit check comes before the undo copy, so undo.tmp is
    // not made again.
    const EditorResult full = m->addRows({row(77)});
    EXPECT_EQ(full.message, Fhelp(16));
    EXPECT_FALSE(full.changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)).size(), 500);
    EXPECT_FALSE(QFile::exists(f.data("undo.tmp")));

    // a paste stops at 500 the same way, the records before the limit kept
    f.write(f.data("COPY"), {record(61, 9, 0), record(62, 9, 0), record(63, 9, 0)});
    QList<ScheduleRecord> spots;
    // 498 spots plus the copy's 3 records passes 500: 61 and 62 are pasted and 63 is dropped.
    for (int i = 0; i < 498; ++i)
        spots << record(2000 + i, 7, 0);
    f.write(f.day(kToday, DayKind::Commercials), spots);
    // MusicPROClick(1) shows the commercials program, the one the paste goes into.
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
    // The block's total is 1 + 2 + 3 minutes, 00:06:00; after removing the 2-minute track it is
    // 00:04:00.
    EXPECT_EQ(m->lista()[3].totalTime, "00:06:00");
    m->listaClick(1);
    const EditorResult r = m->DELtrackClick();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{1, 3}));
    // The delete leaves the program as it was before in both backup.kvr and undo.tmp.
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
    // lineOfRecord turns the record index into its list line, which skips the total lines in
    // between.
    m->listaClick(m->lineOfRecord(2));
    // Every record with key 7 is removed, in any zone, and the blocks are rebuilt from what is
    // left.
    EXPECT_TRUE(m->DELallClick().changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{2}));
    EXPECT_EQ(m->noym(), 1);
}

TEST(EditorMove, ChangesTheRecordNumberNotTheZone) {
    EditorFolder f;
    f.write(f.day(kToday, DayKind::Music), {record(1, 8, 0), record(2, 8, 0), record(3, 9, 0)});
    auto m = f.model(DayKind::Music);
    m->listaClick(1); // 08:00002, key 2
    // Moving up swaps the record with the one before it in the file; each keeps its zone, and the
    // numbers follow the new order.
    EXPECT_TRUE(m->GOdownClick(0).changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{2, 1, 3}));
    EXPECT_EQ(m->lista()[0].text.left(8), "08:00001");
    EXPECT_EQ(m->lista()[0].title, padOrCut("Song 2", 28));
    EXPECT_EQ(m->selected(), 0);
    // The moved track is now the first of its block, so the command on the fifth flag is off.
    EXPECT_FALSE(m->commands().GOup);
    const QList<ScheduleRecord> file = f.read(f.day(kToday, DayKind::Music));
    EXPECT_EQ(CUtime(false, file[0].zone), "08:00");
    // a move across a total line is refused
    m->listaClick(1);
    EXPECT_FALSE(m->GOdownClick(2).changed);
    EXPECT_EQ(f.keys(f.day(kToday, DayKind::Music)), (QList<qint32>{2, 1, 3}));
}


// The model has loaded 1, 2, 3, and then the file is rewritten as 1, 3, 2, 4 before each kind of
// edit.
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
        // The file's bytes are kept, so the test can show that a refused edit writes nothing at
        // all.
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
        // A refused edit still reloads, so the list shows the other program's four records.
        EXPECT_EQ(m->noym(), 4); // the list shows the program as it now is
        // Even on refusal the tick ends up running.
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
        // One failure is tried for each of add, delete and move down.
        const EditorResult r = op == 0   ? m->addRows({row(3)})
                               : op == 1 ? m->DELtrackClick()
                                         : m->GOdownClick(2);
        EXPECT_FALSE(r.changed) << op;
        EXPECT_EQ(r.box, EditorResult::Box::Warning) << op;
        EXPECT_TRUE(r.message.contains("could not be changed")) << r.message.toStdString();
        EXPECT_EQ(veltra::test::readAll(path), before) << op;
        // The tick is paused before the write is tried and resumed after the failure, so the calls
        // begin with "off" and end with "on".
        EXPECT_EQ(f.host.calls.value(0), "off");
        EXPECT_EQ(f.host.calls.last(), "on"); // the tick resumed after the failure
    }
    // The failed edits leave both records in the list.
    EXPECT_EQ(m->noym(), 2);
}

TEST(EditorFailure, ABusyLockChangesNothing) {
    EditorFolder f;
    const QString path = f.day(kToday, DayKind::Music);
    f.write(path, {record(1, 8, 0)});
    auto m = f.model(DayKind::Music);
    // A 50 ms wait keeps the test short while the lock below stays held for all of it.
    m->setLockWait(std::chrono::milliseconds(50));
    // While this lock object lives, the model cannot take the schedule lock.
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
    // The host's waitingForLock is called again and again while the model waits; this one counts
    // the calls and frees the lock on the 20th.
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
        // The tick must run during the wait; it is paused only once the lock is taken.
        EXPECT_TRUE(host.tickOn) << "the tick is paused while the lock is waited for";
        if (++waits == 20) held.reset(); // the other program is done
    };
    const EditorResult r = m.addRows({row(3)});
    EXPECT_TRUE(r.changed) << r.message.toStdString();
    EXPECT_EQ(waits, 20);
    EXPECT_EQ(f.keys(path), (QList<qint32>{1, 3}));
    // The host calls have no pause before the lock is free; then they follow the usual order:
    // pause, reload today's music, resume.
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
    // MusicPROClick(3) brings up today's commercials program, and the host gets a pause, a reload
    // of spt and a resume.
    m->MusicPROClick(3); // today's commercials
    EXPECT_EQ(f.host.calls, (QStringList{"off", "reload spt", "on"}));
    EXPECT_EQ(m->kind(), DayKind::Commercials);
    EXPECT_EQ(m->date(), kToday);
    // No reload happened while the tick was running.
    EXPECT_EQ(f.host.reloadsWhileTicking, 0);
}

TEST(EditorClear, DeletesTheProgramFile) {
    EditorFolder f;
    const QString path = f.day(kToday, DayKind::Music);
    f.write(path, {record(1, 8, 0), record(2, 9, 0)});
    auto m = f.model(DayKind::Music);
    // Clearing removes the day file itself, not just its records.
    EXPECT_TRUE(m->LresetClick().changed);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(m->lista().isEmpty());
    EXPECT_EQ(m->noym(), 0);
    EXPECT_EQ(m->commands(), EditorCommands{});
    // The undo copy was kept before the file was removed, so undo can write the two records back
    // into a new file.
    EXPECT_EQ(f.keys(f.data("undo.tmp")), (QList<qint32>{1, 2}));
    EXPECT_TRUE(m->SpeedButton9Click().changed);
    EXPECT_EQ(f.keys(path), (QList<qint32>{1, 2}));
}

} // namespace
} // namespace veltra::editor::test
