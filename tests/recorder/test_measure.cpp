// The loudness kept in the library by the recorder's commands, on SQLite and PostgreSQL: `recorder
// --import` measures what it imports, `recorder --measure` what has no current measurement (a track whose
// cues changed, one never measured), `--measure --all` everything again; the summaries and exit codes.
#include "audio/audiotestutil.h"
#include "audio/loudnessmeter.h"
#include "common/library.h"
#include "recorder/app/loudnesskeeper.h"
#include "recorder/app/measurecommand.h"
#include "recorder/import/importcommand.h"
#include "recorderfixture.h"
#include "support/loudnessref.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>

using namespace veltra;
using namespace veltra::rec;
using namespace veltra::test;
using veltra::audio::test::writeMp3;
using veltra::audio::test::writeWav16;

namespace {

constexpr int kRate = 44100;
constexpr int64_t kSecond = kRate;

struct CommandRun {
    int code = 0;
    QString out, err;
};

class MeasureCommands : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        m_place = std::make_unique<LibraryPlace>(GetParam());
        if (GetParam() == Engine::Postgres) {
            // The commands find the library as the programs do: through the environment.
            qputenv("VELTRA_LIBRARY", "postgres");
            qputenv("PGHOST", m_place->location().host.toUtf8());
            qputenv("PGUSER", m_place->location().user.toUtf8());
            qputenv("PGDATABASE", m_place->location().database.toUtf8());
        }
        LibraryDatabase(m_place->location()).addKind(QStringLiteral("Rock"));
    }
    void TearDown() override {
        for (const char* name : {"VELTRA_LIBRARY", "PGHOST", "PGUSER", "PGDATABASE"})
            qunsetenv(name);
        m_place.reset();
    }
    QString folder() const { return m_place->folder(); }
    QString music(const QString& name) const {
        return QDir(folder()).filePath(QStringLiteral("music/") + name);
    }

    CommandRun import() {
        CommandRun r;
        QTextStream out(&r.out), err(&r.err);
        r.code =
            runImportCommand({QStringLiteral("--import"), QDir(folder()).filePath(QStringLiteral("music"))},
                             folder(), out, err);
        return r;
    }
    CommandRun measure(const QStringList& args) {
        CommandRun r;
        QTextStream out(&r.out), err(&r.err);
        r.code = runMeasureCommand(QStringList{QStringLiteral("--measure")} + args, folder(), out, err);
        return r;
    }
    // Each track's integrated loudness by its file's name.
    std::map<QString, std::optional<double>> stored() {
        LibraryDatabase library(m_place->location());
        std::map<QString, std::optional<double>> result;
        for (const LibraryRow& row : library.allRows(QStringLiteral("Aa"))) {
            const auto m = library.loudness(row.Aa);
            result[QFileInfo(row.Filename).fileName()] =
                m ? std::optional(m->figures.integrated) : std::nullopt;
        }
        return result;
    }

    std::unique_ptr<LibraryPlace> m_place;
};

INSTANTIATE_TEST_SUITE_P(Engines, MeasureCommands, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

TEST_P(MeasureCommands, ImportMeasuresAndMeasureFollowsWhatChanged) {
    QDir().mkpath(music(QString()));
    // Four seconds at -30 LUFS, then four at -8: the cues choose which part counts.
    const int64_t frames = 8 * kSecond;
    const LoudnessSignal quiet = atLoudness(audio::test::sine(1000, kRate, 1.0), -30, kRate, 4 * kSecond);
    const LoudnessSignal loud = atLoudness(bandNoise(5), -8, kRate, 4 * kSecond);
    const LoudnessSignal twoParts = [&](int64_t i, int ch) {
        return i < 4 * kSecond ? quiet(i, ch) : loud(i, ch);
    };
    const LoudnessSignal middle = atLoudness(bandNoise(9), -18, kRate, frames);
    ASSERT_TRUE(writeWav16(music(QStringLiteral("quiet.wav")).toStdString(), kRate, 2, frames, quiet));
    ASSERT_TRUE(
        writeMp3(music(QStringLiteral("middle.mp3")).toStdString(), kRate, 2, frames, middle, "-b 256"));
    ASSERT_TRUE(writeWav16(music(QStringLiteral("twoparts.wav")).toStdString(), kRate, 2, frames, twoParts));
    const double whole = referenceLoudness(twoParts, kRate, 2, 0, frames).integrated;

    const CommandRun imported = import();
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains(QStringLiteral("Loudness measured: 3 of 3")))
        << imported.out.toStdString();
    auto levels = stored();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_NEAR(levels[QStringLiteral("quiet.wav")].value_or(0), -30, 0.3);
    EXPECT_NEAR(levels[QStringLiteral("middle.mp3")].value_or(0), -18, 0.3);
    EXPECT_NEAR(levels[QStringLiteral("twoparts.wav")].value_or(0), whole, 0.3);

    // Nothing changed: nothing to measure.
    CommandRun again = measure({});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Measured 0 of 3 tracks"))) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Measurement still holding: 3")));

    // The cues of one track move to its loud part; another track's measurement is removed (as in a library
    // of before the measurements); a third track's file goes.
    {
        LibraryDatabase library(m_place->location());
        for (const LibraryRow& row : library.allRows(QStringLiteral("Aa"))) {
            LibraryRow r = row;
            if (r.Filename.endsWith(QLatin1String("twoparts.wav"))) {
                r.Start = 4000;
                r.End = 8000;
                ASSERT_TRUE(library.updateFields(r, {QStringLiteral("Start"), QStringLiteral("End")}));
            } else if (r.Filename.endsWith(QLatin1String("middle.mp3"))) {
                library.removeLoudness(r.Aa);
            }
        }
    }
    again = measure({});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Measured 2 of 3 tracks"))) << again.out.toStdString();
    levels = stored();
    EXPECT_NEAR(levels[QStringLiteral("twoparts.wav")].value_or(0), -8, 0.3);
    EXPECT_NEAR(levels[QStringLiteral("middle.mp3")].value_or(0), -18, 0.3);

    // --all measures every track again; a missing file is named, its stale figure removed, exit 1.
    ASSERT_TRUE(QFile::remove(music(QStringLiteral("quiet.wav"))));
    const CommandRun all =
        measure({QStringLiteral("--all"), QStringLiteral("--threads"), QStringLiteral("1")});
    EXPECT_EQ(all.code, 1);
    EXPECT_TRUE(all.out.contains(QStringLiteral("Measured 2 of 3 tracks"))) << all.out.toStdString();
    EXPECT_TRUE(all.out.contains(QStringLiteral("Could not be measured: 1")));
    EXPECT_TRUE(all.out.contains(music(QStringLiteral("quiet.wav")))) << all.out.toStdString();
    levels = stored();
    EXPECT_FALSE(levels[QStringLiteral("quiet.wav")]);
    EXPECT_NEAR(levels[QStringLiteral("twoparts.wav")].value_or(0), -8, 0.3);
}

TEST_P(MeasureCommands, WrongUseAndAnEmptyLibrary) {
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{}, 0, "Measured 0 of 0 tracks"},
        {{QStringLiteral("--all")}, 0, "Measured 0 of 0 tracks"},
        {{QStringLiteral("--threads"), QStringLiteral("256")}, 0, "Measured 0 of 0 tracks"},
        {{QStringLiteral("--threads"), QStringLiteral("0")}, 2, "--threads needs 1 to 256"},
        {{QStringLiteral("--threads"), QStringLiteral("257")}, 2, "--threads needs 1 to 256"},
        {{QStringLiteral("--threads")}, 2, "--threads needs 1 to 256"},
        {{QStringLiteral("--fast")}, 2, "unknown argument \"--fast\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandRun r = measure(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE((r.out + r.err).contains(QLatin1String(c.says))) << (r.out + r.err).toStdString();
    }
}

TEST(MeasureCommand, AFolderWithoutALibraryIsRefused) {
    QTemporaryDir dir;
    CommandRun r;
    QTextStream out(&r.out), err(&r.err);
    EXPECT_EQ(runMeasureCommand({QStringLiteral("--measure")}, dir.path(), out, err), 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("there is no library"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("db/library.sqlite")))); // none made
}

// The window's keeper measures on its own thread what it is given, only where the stored figure no
// longer holds, says which tracks it stored, and ends at once in the middle of a long file.
TEST_P(MeasureCommands, KeeperMeasuresWhatNoLongerHoldsOnItsOwnThread) {
    QDir().mkpath(music(QString()));
    const int64_t frames = 8 * kSecond;
    const LoudnessSignal quiet = atLoudness(audio::test::sine(1000, kRate, 1.0), -30, kRate, 4 * kSecond);
    const LoudnessSignal loud = atLoudness(bandNoise(5), -8, kRate, 4 * kSecond);
    const QString file = music(QStringLiteral("twoparts.wav"));
    ASSERT_TRUE(writeWav16(file.toStdString(), kRate, 2, frames,
                           [&](int64_t i, int ch) { return i < 4 * kSecond ? quiet(i, ch) : loud(i, ch); }));
    LibraryDatabase library(m_place->location());
    LibraryRow row = track(QStringLiteral("Two parts"));
    row.Filename = file;
    row.Start = 0;
    row.End = 4000;
    row.Aa = library.append(row);

    std::mutex mutex;
    std::vector<qint32> told;
    LoudnessKeeper keeper(m_place->location(), [&](qint32 aa) {
        std::lock_guard lock(mutex);
        told.push_back(aa);
    });
    keeper.measure({row.Aa, row.Aa, 9999});
    keeper.waitIdle();
    ASSERT_TRUE(library.loudness(row.Aa)) << keeper.lastError().toStdString();
    EXPECT_NEAR(library.loudness(row.Aa)->figures.integrated, -30, 0.3);
    EXPECT_EQ(told, std::vector<qint32>{row.Aa});

    keeper.measure({row.Aa}); // still holds: not measured again
    keeper.waitIdle();
    EXPECT_EQ(told.size(), 1u);

    row.Start = 4000;
    row.End = 8000;
    ASSERT_TRUE(library.updateFields(row, {QStringLiteral("Start"), QStringLiteral("End")}));
    keeper.measure({row.Aa});
    keeper.waitIdle();
    EXPECT_NEAR(library.loudness(row.Aa)->figures.integrated, -8, 0.3);
    EXPECT_EQ(told.size(), 2u);

    // The file goes: the figure of a sound that is no longer there goes with it.
    ASSERT_TRUE(QFile::remove(file));
    keeper.measure({row.Aa});
    keeper.waitIdle();
    EXPECT_FALSE(library.loudness(row.Aa));
    EXPECT_TRUE(keeper.lastError().contains(file)) << keeper.lastError().toStdString();
}

TEST(LoudnessKeeper, EndsInTheMiddleOfALongFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.wav"));
    // An hour: the keeper is still decoding it when the window closes.
    ASSERT_TRUE(
        writeWav16(file.toStdString(), 8000, 1, int64_t(8000) * 3600, audio::test::sine(440, 8000, 0.3)));
    const LibraryLocation location =
        LibraryLocation::sqlite(dir.filePath(QStringLiteral("db/library.sqlite")));
    qint32 aa = 0;
    TrackLoudness before;
    {
        LibraryDatabase library(location);
        LibraryRow row = track(QStringLiteral("Long"));
        row.Filename = file;
        row.End = 1000;
        row.Aa = aa = library.append(row);
        // Measured on its first second; then the cues move to the whole file.
        before = *measureTrack(row);
        library.setLoudness(aa, before);
        row.End = 0;
        ASSERT_TRUE(library.updateFields(row, {QStringLiteral("End")}));
    }
    QElapsedTimer closing;
    {
        LoudnessKeeper keeper(location, [](qint32) {});
        keeper.measure({aa});
        QThread::msleep(300); // well into the file
        closing.start();
    } // the window closes: the keeper ends in the middle of the file
    const qint64 closeMs = closing.elapsed();
    LibraryDatabase library(location);
    const auto m = library.loudness(aa);
    ASSERT_TRUE(m);
    // The figure of the first second stays as it was (no longer current: measured again next time), or
    // the whole file's, had it been measured to its end: never one of part of the file.
    if (m->End == before.End) {
        EXPECT_EQ(m->figures.integrated, before.figures.integrated);
        EXPECT_FALSE(loudnessIsCurrent(*m, *library.row(aa)));
    } else {
        EXPECT_TRUE(loudnessIsCurrent(*m, *library.row(aa)));
    }
    std::printf("closing during the measurement of an hour's file: %lld ms (%s)\n",
                static_cast<long long>(closeMs), m->End == before.End ? "given up" : "it had finished");
}

} // namespace
