// The library as the recorder window edits it, on SQLite and on PostgreSQL: the change mark and the
// order of marked rows, New with the remembered kind, the search, the orderings of the grid, two
// recorders on one library, and readers while the recorder writes.
#include "recorder/core/libraryeditor.h"
#include "recorderfixture.h"

#include <QElapsedTimer>
#include <cstdio>
#include <atomic>
#include <thread>

using namespace veltra;
using namespace veltra::rec;
using namespace veltra::test;

namespace {

const QString kMark = QString(kChangeMark);

class EditorTest : public testing::TestWithParam<Engine> {
  protected:
    LibraryPlace m_place{GetParam()};
    std::unique_ptr<LibraryDatabase> open() { return std::make_unique<LibraryDatabase>(m_place.location()); }
};

INSTANTIATE_TEST_SUITE_P(Engines, EditorTest, testing::Values(Engine::Sqlite, Engine::Postgres), engineName);

QStringList titles(LibraryEditor& e) {
    QStringList t;
    for (int i = 0; i < e.rowCount(); ++i)
        t << (e.rowAt(i) ? e.rowAt(i)->Title : QStringLiteral("?"));
    return t;
}

TEST_P(EditorTest, AnEditedTrackIsMarkedOnceWhenTheGridIsTouchedAndComesFirst) {
    auto db = open();
    for (const char* t : {"Alpha", "Beta", "Gamma"})
        db->append(track(QString::fromLatin1(t)));
    LibraryEditor e(*db);
    e.clearFlags();
    ASSERT_EQ(titles(e), (QStringList{"Alpha", "Beta", "Gamma"}));
    e.setCurrent(2);
    e.fieldClicked(); // a click in the Year field
    e.setText(QStringLiteral("Year"), QStringLiteral("2001"));
    e.gridTouched();
    EXPECT_EQ(db->row(e.keyAt(2))->Title, kMark + QStringLiteral("Gamma"));
    EXPECT_EQ(db->row(e.keyAt(2))->Year, 2001); // the edit was posted with it
    e.fieldClicked();
    e.gridTouched(); // again: no second mark
    EXPECT_EQ(db->row(e.keyAt(2))->Title, kMark + QStringLiteral("Gamma"));
    e.gridTouched(); // touched without an edit: nothing
    e.refresh();
    EXPECT_EQ(titles(e), (QStringList{kMark + "Gamma", "Alpha", "Beta"}));
    EXPECT_EQ(e.rowAt(e.current())->Title, kMark + QStringLiteral("Gamma")); // still current
}

TEST_P(EditorTest, AFullTitleKeepsItsLastCharacterUnderTheMark) {
    auto db = open();
    const QString full = QStringLiteral("A title of exactly thirty ch.Z");
    ASSERT_EQ(full.size(), 30);
    db->append(track(QStringLiteral("Other")));
    db->append(track(full));
    LibraryEditor e(*db);
    e.clearFlags();
    e.setCurrent(0);
    ASSERT_EQ(e.currentRow()->Title, full);
    e.setChanged(); // the cues changed
    e.gridTouched();
    EXPECT_EQ(db->row(e.keyAt(0))->Title, kMark + full);
    EXPECT_THROW(db->append(track(kMark + full + QLatin1Char('!'))), LibraryError);
    // Removing the mark (the refresh at Exit) gives the title back whole.
    LibraryRow r = *db->row(e.keyAt(0));
    r.Title.remove(0, 1);
    ASSERT_TRUE(db->update(r));
    EXPECT_EQ(db->row(r.Aa)->Title, full);
}

TEST_P(EditorTest, NewTrackOnlyAndTheNewFlagAreNotMarked) {
    auto db = open();
    db->addKind(QStringLiteral("Pop"));
    db->addKind(QStringLiteral("Rock"));
    db->append(track(QStringLiteral("Old"), QStringLiteral("A"), QStringLiteral("Rock")));
    LibraryEditor e(*db);
    e.clearFlags();
    e.newTrack(QStringLiteral("Pop"), 2026); // no kind chosen: the standing kind
    EXPECT_TRUE(e.isNewTrack());
    EXPECT_EQ(e.currentRow()->Kind, QStringLiteral("Pop"));
    EXPECT_EQ(e.currentRow()->Year, 2026);
    e.keyTyped();
    e.setText(QStringLiteral("Title"), QStringLiteral("Fresh"));
    e.enterPressed();
    e.gridTouched();
    EXPECT_FALSE(e.isNewTrack());
    EXPECT_EQ(db->row(e.currentRow()->Aa)->Title, QStringLiteral("Fresh")); // posted, not marked

    // With a kind filter the new track takes the filtered kind, and still after View all.
    e.chooseKind(QStringLiteral("Rock"));
    EXPECT_EQ(e.rememberedKind(), QStringLiteral("Rock"));
    EXPECT_EQ(titles(e), QStringList{QStringLiteral("Old")});
    e.newTrack(QStringLiteral("Pop"), 2026);
    EXPECT_EQ(e.currentRow()->Kind, QStringLiteral("Rock"));
    e.viewAll();
    EXPECT_EQ(e.order(), QStringLiteral("Kind"));
    EXPECT_EQ(e.rowCount(), 3);
    e.newTrack(QStringLiteral("Pop"), 2026);
    EXPECT_EQ(e.currentRow()->Kind, QStringLiteral("Rock"));
}

TEST_P(EditorTest, SearchFindsAPrefixInSixFieldsWithoutRegardToCaseOfAToZ) {
    auto db = open();
    LibraryRow a = track(QStringLiteral("morning light"), QStringLiteral("Zed"));
    LibraryRow b = track(QStringLiteral("Blue"), QStringLiteral("Mornington"));
    LibraryRow c = track(QStringLiteral("Good MORNING"), QStringLiteral("Nobody")); // further in: no match
    LibraryRow d = track(QStringLiteral("Song"), QStringLiteral("X"));
    d.Stixoyrgos = QStringLiteral("mOrNing star");
    LibraryRow g = track(QStringLiteral("Ωμέγα"), QStringLiteral("ωμ"));
    for (const LibraryRow& r : {a, b, c, d, g})
        db->append(r);
    LibraryEditor e(*db); // ordered by title: Blue, Good MORNING, Song, morning light, Ωμέγα
    QStringList asked;
    int shown = e.search(QStringLiteral("MORNING"), [&](int i) {
        asked << e.rowAt(i)->Title;
        return true;
    });
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(asked, (QStringList{"Blue", "Song", "morning light"}));
    EXPECT_EQ(e.current(), e.rowCount() - 1); // the walk went to the end
    // No at the second match ends there.
    asked.clear();
    e.search(QStringLiteral("morn"), [&](int i) {
        asked << e.rowAt(i)->Title;
        return asked.size() < 2;
    });
    EXPECT_EQ(e.currentRow()->Title, QStringLiteral("Song"));
    // Letters beyond A to Z compare as they are; an empty text matches every row.
    EXPECT_EQ(e.search(QStringLiteral("ΩΜ"), [](int) { return true; }), 0);
    EXPECT_EQ(e.search(QStringLiteral("Ωμ"), [](int) { return true; }), 1);
    EXPECT_EQ(e.search(QString(), [](int) { return true; }), 5);
}

TEST_P(EditorTest, EveryGridColumnOrdersTheLibrary) {
    auto db = open();
    LibraryRow r1 = track(QStringLiteral("B"), QStringLiteral("c"), QStringLiteral("Rock"), 1990);
    r1.Bits = 90;
    r1.Stixoyrgos = QStringLiteral("y");
    r1.Synueths = QStringLiteral("m");
    LibraryRow r2 = track(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("Pop"), 1980);
    r2.Bits = 120;
    r2.Stixoyrgos = QStringLiteral("x");
    r2.Synueths = QStringLiteral("n");
    LibraryRow r3 = track(kMark + QStringLiteral("Z"), QStringLiteral("a"), QStringLiteral("Jazz"), 2000);
    r3.Bits = 60;
    r3.Stixoyrgos = QStringLiteral("z");
    r3.Synueths = QStringLiteral("l");
    for (const LibraryRow& r : {r1, r2, r3})
        db->append(r);
    LibraryEditor e(*db);
    const QString z = kMark + QStringLiteral("Z");
    const std::pair<const char*, QStringList> cases[] = {
        {"Title", {z, "A", "B"}},    {"Artist", {z, "A", "B"}}, {"Stixoyrgos", {"A", "B", z}},
        {"Synueths", {z, "B", "A"}}, {"Kind", {z, "A", "B"}},   {"Bits", {z, "B", "A"}},
        {"Year", {"A", "B", z}},
    };
    for (const auto& [field, expected] : cases) {
        e.orderBy(QLatin1String(field));
        EXPECT_EQ(e.order(), QLatin1String(field));
        EXPECT_EQ(titles(e), expected) << field;
    }
}

// Two studios with a recorder each on one PostgreSQL library (and, the same way, two recorders on one
// SQLite file).
TEST_P(EditorTest, TwoRecordersLoseNoRowAndTheLastEditOfAFieldWins) {
    auto one = open();
    auto two = open();
    one->append(track(QStringLiteral("Shared")));
    LibraryEditor a(*one);
    LibraryEditor b(*two);
    a.clearFlags();
    b.clearFlags();
    ASSERT_EQ(a.rowCount(), 1);
    ASSERT_EQ(b.rowCount(), 1);
    // Both append new tracks at the same time.
    a.newTrack(QStringLiteral("Pop"), 2026);
    b.newTrack(QStringLiteral("Pop"), 2026);
    EXPECT_NE(a.currentRow()->Aa, b.currentRow()->Aa);
    a.setText(QStringLiteral("Title"), QStringLiteral("From studio A"));
    b.setText(QStringLiteral("Title"), QStringLiteral("From studio B"));
    EXPECT_TRUE(a.post());
    EXPECT_TRUE(b.post());
    EXPECT_EQ(one->rowCount(), 3);
    a.gridTouched(); // the grids are entered: the new tracks are new no more
    b.gridTouched();

    // Both edit the shared track from the view each read before the other's edit.
    a.viewAll();
    b.viewAll();
    const qint32 shared = one->keys(QStringLiteral("Title"), QStringLiteral("Rock")).front();
    a.setCurrent(a.indexOfKey(shared));
    b.setCurrent(b.indexOfKey(shared));
    a.fieldClicked();
    a.setText(QStringLiteral("Artist"), QStringLiteral("Edited in A"));
    b.fieldClicked();
    b.setText(QStringLiteral("Year"), QStringLiteral("1975"));
    EXPECT_TRUE(a.post());
    EXPECT_TRUE(b.post());
    LibraryRow stored = *one->row(shared);
    EXPECT_EQ(stored.Artist, QStringLiteral("Edited in A")); // B's post kept A's field
    EXPECT_EQ(stored.Year, 1975);
    EXPECT_EQ(b.currentRow()->Artist, QStringLiteral("Edited in A")); // B shows what is stored now
    // The same field: the last post wins.
    a.setText(QStringLiteral("Title"), QStringLiteral("Title by A"));
    b.setText(QStringLiteral("Title"), QStringLiteral("Title by B"));
    EXPECT_TRUE(a.post());
    EXPECT_TRUE(b.post());
    EXPECT_EQ(one->row(shared)->Title, QStringLiteral("Title by B"));
    // Both mark it: one mark.
    a.gridTouched();
    b.gridTouched();
    EXPECT_EQ(one->row(shared)->Title, kMark + QStringLiteral("Title by B"));
    EXPECT_EQ(one->rowCount(), 3);
    // A track deleted in one studio while edited in the other: the post says so, nothing comes back.
    ASSERT_TRUE(two->remove(shared));
    a.setText(QStringLiteral("Artist"), QStringLiteral("Too late"));
    EXPECT_FALSE(a.post());
    EXPECT_FALSE(a.lastError().isEmpty());
    EXPECT_EQ(one->rowCount(), 2);
}

// The library becomes unreadable while the grid lists it (a server gone, a damaged table): the view
// reports it and keeps what it showed; nothing is thrown into the window.
TEST_P(EditorTest, ALibraryThatFailsWhileListedIsReportedNotThrown) {
    auto db = open();
    for (int i = 0; i < 500; ++i)
        db->append(track(QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'))));
    LibraryEditor e(*db);
    ASSERT_EQ(e.rowCount(), 500);
    ASSERT_NE(e.rowAt(0), nullptr);
    e.setText(QStringLiteral("Artist"), QStringLiteral("Pending"));
    const LibraryLocation at = m_place.location();
    {
        const QString name = QStringLiteral("raw-drop");
        {
            const bool lite = GetParam() == Engine::Sqlite;
            QSqlDatabase raw =
                QSqlDatabase::addDatabase(lite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
            raw.setDatabaseName(lite ? at.sqliteFile : at.database);
            if (!lite) {
                raw.setHostName(at.host);
                raw.setUserName(at.user);
            }
            ASSERT_TRUE(raw.open());
            QSqlQuery q(raw);
            ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE record RENAME TO record_away")))
                << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }
    EXPECT_FALSE(e.post());
    EXPECT_FALSE(e.takeError().isEmpty());
    EXPECT_EQ(e.rowAt(400), nullptr); // not read yet: empty, reported once
    EXPECT_FALSE(e.takeError().isEmpty());
    EXPECT_EQ(e.rowAt(401), nullptr);
    EXPECT_TRUE(e.lastError().isEmpty()) << "asked again on every paint";
    e.orderBy(QStringLiteral("Artist"));
    EXPECT_FALSE(e.takeError().isEmpty());
    EXPECT_EQ(e.rowCount(), 500); // the view as it was
    EXPECT_EQ(e.search(QStringLiteral("T"), [](int) { return true; }), 0);
    EXPECT_FALSE(e.takeError().isEmpty());
    EXPECT_FALSE(e.newTrack(QStringLiteral("Pop"), 2026));
    EXPECT_FALSE(e.takeError().isEmpty());
    EXPECT_NE(e.rowAt(0), nullptr); // what was read stays shown
}

// playout and history read the library while the recorder writes: a post is seen whole or not at all,
// and no read waits as long as the busy timeout.
TEST_P(EditorTest, ReadersNeverSeeHalfAPostAndNeverWaitLong) {
    auto db = open();
    for (int i = 0; i < 50; ++i) {
        LibraryRow r = track(QStringLiteral("T0"), QStringLiteral("A0"));
        r.Diskos = QStringLiteral("D0");
        db->append(r);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0}, failures{0};
    std::atomic<qint64> longestMs{0};
    const LibraryLocation location = m_place.location();
    std::thread reader([&] {
        // A reader of its own, as playout's library pane and history's look-ups are.
        LibraryDatabase r(location, LibraryDatabase::Access::ReadOnly);
        while (!stop) {
            QElapsedTimer t;
            t.start();
            try {
                for (const LibraryRow& row : r.allRows(QStringLiteral("Aa"))) {
                    // Every post writes the same number into three fields.
                    const QString n = row.Title.mid(1);
                    if (row.Artist.mid(1) != n || row.Diskos.mid(1) != n) ++torn;
                }
                ++reads;
            } catch (const LibraryError&) {
                ++failures;
            }
            longestMs = std::max<qint64>(longestMs, t.elapsed());
        }
    });
    LibraryEditor e(*db);
    e.clearFlags();
    QElapsedTimer writing;
    writing.start();
    for (int round = 1; writing.elapsed() < 1500 || reads < 20; ++round) {
        e.setCurrent(round % e.rowCount() == e.current() ? (round + 1) % e.rowCount() : round % e.rowCount());
        const QString n = QString::number(round);
        e.setText(QStringLiteral("Title"), QStringLiteral("T") + n);
        e.setText(QStringLiteral("Artist"), QStringLiteral("A") + n);
        e.setText(QStringLiteral("Diskos"), QStringLiteral("D") + n);
        ASSERT_TRUE(e.post()) << e.lastError().toStdString();
        if (writing.elapsed() > 20000) break;
    }
    stop = true;
    reader.join();
    RecordProperty("reads", reads.load());
    RecordProperty("longest_read_ms", int(longestMs.load()));
    std::printf("%d full reads of the library while posting, the longest %lld ms\n", reads.load(),
                static_cast<long long>(longestMs.load()));
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LT(longestMs.load(), 10000) << "a read waited as long as the busy timeout";
}

// The grid's loudness: the stored measurement while it was taken between the row's stored cues on its
// file; a post that writes the cues or the file name says so (the window then has it measured again),
// one that writes other fields does not.
TEST_P(EditorTest, LoudnessShowsWhileItFitsTheCuesAndACueEditAsksForANewOne) {
    auto db = open();
    LibraryRow row = track(QStringLiteral("Song"));
    row.Start = 1000;
    row.End = 9000;
    row.Filename = QStringLiteral("/music/song.wav");
    const qint32 aa = db->append(row);
    db->append(track(QStringLiteral("Unmeasured")));
    TrackLoudness m;
    m.figures = {-14.2, 4, -0.5};
    m.Start = 1000;
    m.End = 9000;
    m.Filename = row.Filename;
    db->setLoudness(aa, m);

    LibraryEditor e(*db);
    std::vector<qint32> asked;
    e.cuesOrFileWritten = [&](qint32 key) { asked.push_back(key); };
    const int at = e.indexOfKey(aa);
    ASSERT_NE(e.loudnessAt(at), nullptr);
    EXPECT_EQ(e.loudnessAt(at)->figures.integrated, -14.2);
    EXPECT_EQ(e.loudnessAt(1 - at), nullptr);

    struct Edit {
        const char* field;
        const char* text;
        bool asks;
    };
    const Edit edits[] = {{"Artist", "Other", false},
                          {"Start", "2000", true},
                          {"End", "8000", true},
                          {"Filename", "/music/other.wav", true},
                          {"Year", "2001", false}};
    e.setCurrent(at);
    e.setText(QStringLiteral("Start"), QStringLiteral("1500"));
    EXPECT_NE(e.loudnessAt(at), nullptr) << "an edit not yet posted counts only once written";
    e.cancelEdit();
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.field);
        asked.clear();
        e.setText(QString::fromLatin1(edit.field), QString::fromLatin1(edit.text));
        ASSERT_TRUE(e.post());
        EXPECT_EQ(asked, edit.asks ? std::vector<qint32>{aa} : std::vector<qint32>{});
        EXPECT_EQ(e.loudnessAt(at) != nullptr, !edit.asks && std::string(edit.field) == "Artist");
    }
    // A new measurement between the new cues shows once the window is told.
    m.Start = 2000;
    m.End = 8000;
    m.Filename = QStringLiteral("/music/other.wav");
    m.figures.integrated = -20;
    db->setLoudness(aa, m);
    EXPECT_EQ(e.loudnessChanged(aa), at);
    ASSERT_NE(e.loudnessAt(at), nullptr);
    EXPECT_EQ(e.loudnessAt(at)->figures.integrated, -20);
}

} // namespace
