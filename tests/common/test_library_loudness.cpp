// The loudness measurements the audio library keeps beside its tracks, on both engines.
#include "common/librarytest.h"

using namespace veltra;
using namespace veltra::test;

namespace {

TrackLoudness measurement(double lufs, double range, double peak, qint32 start, qint32 end) {
    TrackLoudness m;
    m.figures = {lufs, range, peak};
    m.Start = start;
    m.End = end;
    m.Filename = QStringLiteral("/srv/music/") + greek(3) + QStringLiteral(".mp3");
    m.fileSize = 5'000'000'000; // beyond 32 bits
    m.fileModified = 1'797'000'000'123;
    return m;
}

void expectSame(const TrackLoudness& a, const TrackLoudness& b) {
    EXPECT_EQ(a.figures.integrated, b.figures.integrated);
    EXPECT_EQ(a.figures.range, b.figures.range);
    EXPECT_EQ(a.figures.truePeak, b.figures.truePeak);
    EXPECT_EQ(a.Start, b.Start);
    EXPECT_EQ(a.End, b.End);
    EXPECT_EQ(a.Filename, b.Filename);
    EXPECT_EQ(a.fileSize, b.fileSize);
    EXPECT_EQ(a.fileModified, b.fileModified);
}


// Stored, replaced and read back whole (silence's -infinity too), listed among the tracks to measure
// until measured, and gone with its track.
TEST_P(LibraryTest, LoudnessIsKeptBesideItsTrackAndGoesWithIt) {
    auto db = open();
    const qint32 a = db->append(track(QStringLiteral("A")));
    const qint32 b = db->append(track(QStringLiteral("B")));
    const qint32 c = db->append(track(QStringLiteral("C")));
    EXPECT_FALSE(db->loudness(a));
    EXPECT_EQ(db->keysToMeasure(false), (std::vector<qint32>{a, b, c}));

    constexpr double inf = std::numeric_limits<double>::infinity();
    const TrackLoudness loud = measurement(-8.25, 3.5, -0.1, 0, std::numeric_limits<qint32>::max());
    const TrackLoudness silent = measurement(-inf, 0, -inf, std::numeric_limits<qint32>::min(), 0);
    db->setLoudness(a, measurement(-30, 12, -20, 1000, 181000));
    db->setLoudness(a, loud); // replaces
    db->setLoudness(c, silent);
    expectSame(*db->loudness(a), loud);
    expectSame(*db->loudness(c), silent);
    EXPECT_EQ(db->keysToMeasure(false), (std::vector<qint32>{b}));
    EXPECT_EQ(db->keysToMeasure(true), (std::vector<qint32>{a, b, c}));

    const auto some = db->loudnessOfKeys({c, b, a, 9999});
    EXPECT_EQ(some.size(), 2u);
    expectSame(some.at(a), loud);
    expectSame(some.at(c), silent);
    EXPECT_TRUE(db->loudnessOfKeys({}).empty());

    // A reader sees it; a measurement of a track that is gone is not stored.
    EXPECT_EQ(open(Access::ReadOnly)->loudness(c)->figures.integrated, -inf);
    db->setLoudness(9999, loud);
    EXPECT_FALSE(db->loudness(9999));

    db->removeLoudness(c);
    EXPECT_FALSE(db->loudness(c));
    EXPECT_TRUE(db->remove(a));
    EXPECT_FALSE(db->loudness(a));
    // A key is never reused, so a new track never finds the old measurement; and the row really went.
    EXPECT_FALSE(db->loudness(db->append(track(QStringLiteral("D")))));
    RawConnection raw(m_location);
    EXPECT_EQ(raw.column(QStringLiteral("SELECT count(*) FROM loudness")), QStringList{QStringLiteral("0")});
    // Also when a program that knows nothing of loudness removes the track.
    db->setLoudness(b, loud);
    ASSERT_EQ(raw.exec(QStringLiteral("DELETE FROM record WHERE \"Aa\" = ?"), {b}), QString());
    EXPECT_FALSE(db->loudness(b));
}

// A library of the version before the loudness table: a reader reads it with no measurements, a writer
// adds the table and keeps every track.
TEST_P(LibraryTest, LibraryWithoutTheLoudnessTableGainsIt) {
    qint32 aa = 0;
    {
        auto db = open();
        aa = db->append(track(QStringLiteral("Kept")));
    }
    {
        RawConnection raw(m_location);
        if (lite()) {
            ASSERT_EQ(raw.exec(QStringLiteral("DROP TRIGGER record_removes_loudness")), QString());
        }
        ASSERT_EQ(raw.exec(QStringLiteral("DROP TABLE loudness")), QString());
        ASSERT_EQ(raw.exec(QStringLiteral("UPDATE schema_version SET version = 3")), QString());
    }
    {
        auto reader = open(Access::ReadOnly);
        EXPECT_EQ(reader->schemaVersion(), 3);
        EXPECT_FALSE(reader->loudness(aa));
        EXPECT_TRUE(reader->loudnessOfKeys({aa}).empty());
        EXPECT_EQ(reader->keysToMeasure(false), std::vector<qint32>{aa});
    }
    auto db = open();
    EXPECT_EQ(db->schemaVersion(), kLibrarySchemaVersion);
    EXPECT_EQ(db->row(aa)->Title, QStringLiteral("Kept"));
    db->setLoudness(aa, measurement(-18, 5, -1, 0, 1000));
    EXPECT_EQ(db->loudness(aa)->figures.integrated, -18);
    EXPECT_TRUE(db->remove(aa));
    EXPECT_FALSE(db->loudness(aa));
}

} // namespace
