// Every item at the loudness of its kind on the air: the gain, the [Loudness] settings, the look-ahead
// that finds or measures what is due, and whole rehearsals whose rendered sound is measured here with
// libebur128 directly.
#include "audio/loudnessmeter.h"
#include "common/ini.h"
#include "common/library.h"
#include "common/librarylookup.h"
#include "common/loudness.h"
#include "playout/engine/loudnessahead.h"
#include "station.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cmath>
#include <ebur128.h>
#include <future>
#include <memory>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

const QDate kDay(2026, 12, 14);

// A sine on both channels whose loudness is `lufs` (a full-scale sine near 1 kHz on one channel reads
// -3.01 LUFS, on both 0 LUFS); with `clicks`, a full-scale click every second, so that the true peak is near
// 0 dBTP while the loudness hardly moves.
audio::test::Signal toneAt(double lufs, double freq, bool clicks = false) {
    const double amplitude = std::pow(10.0, lufs / 20.0);
    return [=](int64_t i, int) {
        if (clicks && i % 44100 < 2) return 0.97;
        return amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / 44100.0);
    };
}

struct Figures {
    double integrated = -HUGE_VAL, truePeak = -HUGE_VAL;
};

// Integrated loudness and true peak of frames [from, to) of 16-bit stereo samples, by libebur128.
Figures measure(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    ebur128_state* st = ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    from = std::clamp<int64_t>(from, 0, int64_t(s.size() / 2));
    to = std::clamp<int64_t>(to, from, int64_t(s.size() / 2));
    ebur128_add_frames_short(st, s.data() + from * 2, size_t(to - from));
    Figures f;
    ebur128_loudness_global(st, &f.integrated);
    double peak = 0, p = 0;
    for (unsigned ch = 0; ch < 2; ++ch)
        if (ebur128_true_peak(st, ch, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    f.truePeak = 20 * std::log10(std::max(peak, 1e-9));
    ebur128_destroy(&st);
    return f;
}

Figures measureFile(const QString& file) {
    return measure(audio::test::readWav(file.toStdString()), 0, INT64_MAX);
}

} // namespace

// ---- the gain ----

TEST(LoudnessGain, BringsAnItemToItsTargetUnderTheCeiling) {
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        double integrated, truePeak, target, ceiling, gain;
    } cases[] = {
        {-30, -27, -18, -1, 12},  // quiet: raised all the way
        {-8, -5, -18, -1, -10},   // loud: lowered
        {-18, -15, -18, -1, 0},   // at the target already
        {-30, -3, -18, -1, 2},    // its peaks allow only 2 dB
        {-12, 0.5, -18, -1, -6},  // lowered anyway: the ceiling never raises
        {-30, -27, -31, -1, -1},  // the lowest target
        {-30, -27, -5, -1, 25},   // the highest target
        {-30, -27, -5, -9, 18},   // the lowest ceiling
        {-30, -27, -5, 0, 25},    // the highest ceiling
        {-inf, -inf, -18, -1, 0}, // silence: as it is
        {nan, nan, -18, -1, 0},   // no figure: as it is
        {-20, nan, -18, -1, 2},   // no true peak known: the target alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.integrated << " LUFS, " << c.truePeak << " dBTP to " << c.target
                                        << " under " << c.ceiling);
        EXPECT_NEAR(loudnessGainDb(c.integrated, c.truePeak, c.target, c.ceiling), c.gain, 1e-9);
    }
}

// ---- the settings ----

TEST(LoudnessSettings, AFileWithoutTheSectionPlaysAtTheDefaults) {
    veltra::test::TempFolder dir;
    IniFile ini(dir.file(QStringLiteral("radio.ini")));
    ini.write({{QStringLiteral("Mix Settings"), QStringLiteral("seconds"), QStringLiteral("4")}});
    QStringList notes;
    const PlayoutSettings s = readPlayoutSettings(ini, dir.path(), &notes);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(s.loudnessEnabled);
    EXPECT_EQ(s.musicTarget, -18);
    EXPECT_EQ(s.commercialsTarget, -18);
    EXPECT_EQ(s.jinglesTarget, -18);
    EXPECT_EQ(s.truePeakCeiling, -1);
    EXPECT_EQ(s.loudnessTarget(kSong), -18);
}

TEST(LoudnessSettings, ValuesAreKeptInTheirRanges) {
    using Read = std::function<double(const PlayoutSettings&)>;
    const Read music = [](const PlayoutSettings& s) { return s.musicTarget; };
    const Read spots = [](const PlayoutSettings& s) { return s.commercialsTarget; };
    const Read jingles = [](const PlayoutSettings& s) { return s.jinglesTarget; };
    const Read ceiling = [](const PlayoutSettings& s) { return s.truePeakCeiling; };
    struct Case {
        const char* key;
        const char* value;
        Read read;
        double want;
        bool noted;
    } cases[] = {
        {"music target", "-31", music, -31, false},
        {"music target", "-5", music, -5, false},
        {"music target", "-23.5", music, -23.5, false},
        {"music target", "-40", music, -31, true},
        {"music target", "0", music, -5, true},
        {"commercials target", "-31", spots, -31, false},
        {"commercials target", "-4.9", spots, -5, true},
        {"jingles target", "-5", jingles, -5, false},
        {"jingles target", "-31.1", jingles, -31, true},
        {"jingles target", "loud", jingles, -18, false}, // no number: the default
        {"true peak ceiling", "-9", ceiling, -9, false},
        {"true peak ceiling", "0", ceiling, 0, false},
        {"true peak ceiling", "3", ceiling, 0, true},
        {"true peak ceiling", "-12", ceiling, -9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        veltra::test::TempFolder dir;
        IniFile ini(dir.file(QStringLiteral("radio.ini")));
        ini.write({{QStringLiteral("Loudness"), QString::fromLatin1(c.key), QString::fromLatin1(c.value)}});
        QStringList notes;
        const PlayoutSettings s = readPlayoutSettings(ini, dir.path(), &notes);
        EXPECT_EQ(c.read(s), c.want);
        ASSERT_EQ(notes.size(), c.noted ? 1 : 0) << notes.join(u'\n').toStdString();
        if (c.noted) {
            EXPECT_TRUE(notes[0].contains(QLatin1String(c.key))) << notes[0].toStdString();
        }
    }
}

TEST(LoudnessSettings, WrittenAndReadBack) {
    for (const bool enabled : {false, true}) {
        veltra::test::TempFolder dir;
        IniFile ini(dir.file(QStringLiteral("radio.ini")));
        PlayoutSettings s;
        s.loudnessEnabled = enabled;
        s.musicTarget = -31;
        s.commercialsTarget = -5;
        s.jinglesTarget = -20.5;
        s.truePeakCeiling = -9;
        writePlayoutSettings(ini, s, QStringLiteral("cpu"));
        const PlayoutSettings r =
            readPlayoutSettings(IniFile(dir.file(QStringLiteral("radio.ini"))), dir.path());
        EXPECT_EQ(r.loudnessEnabled, enabled);
        EXPECT_EQ(r.musicTarget, -31);
        EXPECT_EQ(r.commercialsTarget, -5);
        EXPECT_EQ(r.jinglesTarget, -20.5);
        EXPECT_EQ(r.truePeakCeiling, -9);
        EXPECT_EQ(r.loudnessTarget(kCommercial), -5);
        EXPECT_EQ(r.loudnessTarget(kJingle), -20.5);
    }
}

// ---- the look-ahead ----

namespace {

struct Library {
    veltra::test::TempFolder dir;
    std::unique_ptr<LibraryDatabase> db = std::make_unique<LibraryDatabase>(dir.path());

    qint32 track(const QString& name, double lufs, double seconds = 3) {
        const QString file = dir.file(QStringLiteral("audio/%1.wav").arg(name));
        QDir().mkpath(dir.file(QStringLiteral("audio")));
        EXPECT_TRUE(audio::test::writeWav16(file.toStdString(), 44100, 2, int64_t(seconds * 44100),
                                            toneAt(lufs, 997)));
        LibraryRow row;
        row.Title = name;
        row.Kind = QStringLiteral("Pop");
        row.Filename = file;
        row.End = qint32(seconds * 1000);
        return db->append(row);
    }
    QString file(qint32 key) { return db->row(key)->Filename; }
    LibraryOpener opener() {
        const LibraryLocation location = db->location();
        return [location] { return std::make_unique<LibraryDatabase>(location); };
    }
};

} // namespace

TEST(LoudnessAhead, FindsWhatIsStoredAndMeasuresTheRestForNextTime) {
    for (const bool store : {false, true}) {
        SCOPED_TRACE(store ? "on air: stored" : "rehearsal: kept to itself");
        Library lib;
        const qint32 stored = lib.track(QStringLiteral("stored"), -20);
        const qint32 fresh = lib.track(QStringLiteral("fresh"), -10);
        const qint32 gone = lib.track(QStringLiteral("gone"), -10);
        QFile::remove(lib.file(gone));
        // A stored figure that is not the file's own: found as stored, not measured again.
        TrackLoudness m = *measureTrack(*lib.db->row(stored));
        m.figures.integrated = -25;
        lib.db->setLoudness(stored, m);

        InlineLoudnessAhead ahead(lib.opener(), store);
        const QList<LoudnessItem> items = {{stored, lib.file(stored)},
                                           {fresh, lib.file(fresh)},
                                           {gone, lib.file(gone)},
                                           {0, lib.file(fresh)},
                                           {999, lib.file(fresh)}};
        ahead.submit(items);
        QList<LoudnessFound> found = ahead.take();
        ASSERT_EQ(found.size(), 2);
        EXPECT_EQ(found[0].key, stored);
        EXPECT_EQ(found[0].figures.integrated, -25);
        EXPECT_EQ(found[1].key, fresh);
        EXPECT_NEAR(found[1].figures.integrated, -10, 0.3);
        EXPECT_EQ(lib.db->loudness(fresh).has_value(), store);

        // The same items again: nothing new to say.
        ahead.submit(items);
        EXPECT_TRUE(ahead.take().isEmpty());

        // The file changed: measured anew.
        QFile::remove(lib.file(stored));
        ASSERT_TRUE(
            audio::test::writeWav16(lib.file(stored).toStdString(), 44100, 2, 4 * 44100, toneAt(-14, 997)));
        ahead.submit(items);
        found = ahead.take();
        ASSERT_EQ(found.size(), 1);
        EXPECT_NEAR(found[0].figures.integrated, -14, 0.3);
        if (store) {
            EXPECT_NEAR(lib.db->loudness(stored)->figures.integrated, -14, 0.3);
        }
    }
}

TEST(LoudnessAhead, OnItsOwnThreadHandsOverEachAnswer) {
    Library lib;
    const qint32 a = lib.track(QStringLiteral("a"), -30), b = lib.track(QStringLiteral("b"), -8);
    ThreadedLoudnessAhead ahead(lib.opener(), true);
    ahead.submit({{a, lib.file(a)}, {b, lib.file(b)}});
    QList<LoudnessFound> found;
    for (int i = 0; i < 3000 && found.size() < 2; ++i) {
        found += ahead.take();
        if (found.size() < 2) QThread::msleep(10);
    }
    ASSERT_EQ(found.size(), 2);
    EXPECT_NEAR(found[0].figures.integrated, -30, 0.3);
    EXPECT_NEAR(found[1].figures.integrated, -8, 0.3);
    EXPECT_TRUE(lib.db->loudness(a) && lib.db->loudness(b));
}

// ---- rehearsed ----

namespace {

struct Item {
    const char* name;
    quint8 kind;
    double lufs;
    bool clicks;
    bool measured; // in the library before the run; else the look-ahead measures it
    bool mp3 = false;
};

// Four songs of 25 s (-30, -18 unmeasured, -8 from an MP3, and a quiet one with full-scale clicks) one
// after the other in the zone of 10:00, an automatic jingle at minute 01 (over the third song, which it
// silences), and a break of one commercial at 10:02, rehearsed from 09:59 to 10:02:30 with --wav.
const Item kItems[] = {
    {"quiet", kSong, -30, false, true},
    {"unmeasured", kSong, -18, false, false},
    {"loud", kSong, -8, false, true, true},
    {"peaky", kSong, -24, true, true},
    {"commercial", kCommercial, -12, false, true},
    {"jingle", kJingle, -26, false, true},
};

struct Rehearsed {
    int status = -1;
    QString out, err;
    std::vector<int16_t> sound;
    struct Start {
        qint64 ms;
        qint32 key;
    };
    QList<Start> starts;
    QMap<qint32, int> itemOfKey; // library key -> index in kItems
    QMap<int, Figures> source;   // the file's own figures by index
    QStringList loudnessLines;
};

Rehearsed rehearse(const QString& loudnessSection) {
    Rehearsed r;
    veltra::test::TempFolder dir;
    const Installation installation(dir.path(), QStringLiteral("dd/MM/yyyy"));
    QDir().mkpath(dir.file(QStringLiteral("audio")));
    QList<ScheduleRecord> songs, spots;
    {
        LibraryDatabase db(dir.path());
        for (int i = 0; i < int(std::size(kItems)); ++i) {
            const Item& it = kItems[i];
            const double seconds = it.kind == kSong ? 25 : it.kind == kJingle ? 4 : 10;
            const QString file =
                dir.file(QStringLiteral("audio/%1.%2")
                             .arg(QLatin1String(it.name), QLatin1String(it.mp3 ? "mp3" : "wav")));
            const auto signal = toneAt(it.lufs, 400 + 150 * i, it.clicks);
            if (it.mp3)
                EXPECT_TRUE(
                    audio::test::writeMp3(file.toStdString(), 44100, 2, int64_t(seconds * 44100), signal));
            else
                EXPECT_TRUE(
                    audio::test::writeWav16(file.toStdString(), 44100, 2, int64_t(seconds * 44100), signal));
            LibraryRow row;
            row.Title = QString::fromLatin1(it.name);
            row.Artist = QStringLiteral("Artist");
            row.Kind = it.kind == kSong     ? QStringLiteral("Pop")
                       : it.kind == kJingle ? QStringLiteral("Jingle")
                                            : QStringLiteral("Spots");
            row.Filename = file;
            row.End = qint32(seconds * 1000);
            const qint32 key = db.append(row);
            row.Aa = key;
            if (it.measured) db.setLoudness(key, *measureTrack(row));
            r.itemOfKey[key] = i;
            if (it.kind == kJingle) {
                veltra::JingleList list;
                list.Titlos = QStringLiteral("Producer");
                list.K[0] = key;
                db.appendJingleList(list);
                continue;
            }
            ScheduleRecord rec;
            rec.key = key;
            rec.zone = (it.kind == kSong ? 10 * 60 : 10 * 60 + 2) / 1440.0;
            rec.file = file;
            rec.end = row.End;
            rec.line = displayLine(row.Title, row.Artist, row.Kind);
            (it.kind == kSong ? songs : spots).append(rec);
        }
    }
    writeDayFile(installation.dayFilePath(kDay, DayKind::Music), songs);
    writeDayFile(installation.dayFilePath(kDay, DayKind::Commercials), spots);
    // Songs end to end, the break cuts in at once, the jingle alone on the air while it plays, and no
    // silence watch over the run's first minute.
    veltra::test::writeAll(dir.file(QStringLiteral("radio.ini")),
                           "[Mix Settings]\nseconds=0\nfade speed=0\nspot fade speed=0\n"
                           "[Jingles]\nvolume=255\nenable tracks=1\nenable from=0\nenable to=0\nset 1=1\n"
                           "number 1=01\n[Dead Air]\ndetector=0\n" +
                               loudnessSection.toUtf8());
    const QString wav =
        dir.file(QStringLiteral("../loudness-%1.wav").arg(QCoreApplication::applicationPid()));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/playout/app/playout"),
            {QStringLiteral("--rehearse"), kDay.toString(Qt::ISODate), QStringLiteral("--from"),
             QStringLiteral("09:59"), QStringLiteral("--to"), QStringLiteral("10:02:30"),
             QStringLiteral("--wav"), wav});
    EXPECT_TRUE(p.waitForFinished(120000));
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.sound = audio::test::readWav(wav.toStdString());
    QFile::remove(wav);
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() > 1 && f[1] == QLatin1String("LOUDNESS")) {
            r.loudnessLines.append(line);
        } else if (f.size() >= 4) {
            r.starts.append({QTime::fromString(f[0], QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay(),
                             f[2].toInt()});
        }
    }
    for (int i = 0; i < int(std::size(kItems)); ++i) {
        const qint32 key = r.itemOfKey.key(i);
        const QString file =
            LibraryDatabase(dir.path(), LibraryDatabase::Access::ReadOnly).row(key)->Filename;
        r.source[i] = measureFile(file);
        // The rehearsal keeps its measurements to itself.
        if (!kItems[i].measured) {
            EXPECT_FALSE(LibraryDatabase(dir.path(), LibraryDatabase::Access::ReadOnly).loudness(key));
        }
    }
    return r;
}

} // namespace

TEST(LoudnessRehearsed, EveryItemIsRenderedAtTheTargetOfItsKind) {
    struct Case {
        const char* name;
        QString section;
        bool enabled;
        double music, commercials, jingles, ceiling;
    } cases[] = {
        {"the defaults, commercials and jingles at targets of their own",
         QStringLiteral("[Loudness]\ncommercials target=-20\njingles target=-23\n"), true, -18, -20, -23, -1},
        {"lowest music target, highest commercials and jingles targets",
         QStringLiteral("[Loudness]\nmusic target=-31\ncommercials target=-5\njingles target=-5\n"), true,
         -31, -5, -5, -1},
        {"highest music target, lowest commercials and jingles targets, lowest ceiling",
         QStringLiteral("[Loudness]\nmusic target=-5\ncommercials target=-31\njingles target=-31\n"
                        "true peak ceiling=-9\n"),
         true, -5, -31, -31, -9},
        {"off: the old levels", QStringLiteral("[Loudness]\nenabled=0\n"), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rehearsed r = rehearse(c.section);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        ASSERT_GE(r.starts.size(), 6) << r.out.toStdString();
        EXPECT_EQ(r.loudnessLines.size(), r.starts.size()) << r.out.toStdString();
        QSet<int> checked;
        for (qsizetype i = 0; i < r.starts.size(); ++i) {
            const qint64 from = r.starts[i].ms, to = i + 1 < r.starts.size() ? r.starts[i + 1].ms : -1;
            const int index = r.itemOfKey.value(r.starts[i].key, -1);
            ASSERT_GE(index, 0);
            const Item& item = kItems[index];
            // The item's own sound in the rendered air (the sound file begins with the first start), to
            // its end or the next start, without its edges.
            const int64_t onset = (from - r.starts[0].ms) * 44100 / 1000;
            const int64_t length = int64_t(item.kind == kSong ? 25 : item.kind == kJingle ? 4 : 10) * 44100;
            const int64_t span = to < 0 ? length : std::min<int64_t>(length, (to - from) * 44100 / 1000);
            const int64_t first = onset + 44100 * 3 / 10;
            const int64_t last =
                std::min<int64_t>(onset + span, int64_t(r.sound.size() / 2)) - 44100 * 3 / 10;
            if (last - first < 3 * 44100) continue; // too short a part to judge
            const Figures heard = measure(r.sound, first, last);
            const Figures& own = r.source[index];
            double want = own.integrated;
            if (c.enabled) {
                const double target = item.kind == kSong     ? c.music
                                      : item.kind == kJingle ? c.jingles
                                                             : c.commercials;
                want = std::min(target, own.integrated + c.ceiling - own.truePeak);
                EXPECT_LE(heard.truePeak, c.ceiling + 0.5) << item.name;
            }
            EXPECT_NEAR(heard.integrated, want, 0.5) << item.name << " from " << from;
            // The rehearsal's own line says the same of the item.
            if (i < r.loudnessLines.size()) {
                const QStringList f = r.loudnessLines[i].split(u'\t');
                ASSERT_GE(f.size(), 7) << r.loudnessLines[i].toStdString();
                EXPECT_EQ(f[3].toInt(), r.starts[i].key);
                EXPECT_NEAR(f[4].section(u' ', 0, 0).toDouble(), want, 0.5)
                    << r.loudnessLines[i].toStdString();
            }
            checked.insert(index);
        }
        EXPECT_EQ(checked.size(), int(std::size(kItems))) << "every item was heard long enough\n"
                                                          << r.out.toStdString();
    }
}

// ---- the first items after the start, and a row of the library played on the air ----

namespace {

// A station whose library (SQLite) holds a quiet song (-30 LUFS, measured) and a loud one (-8 LUFS,
// measured) not in any program; the zone of 10:00 plays the quiet one.
struct FirstItems {
    Station s;
    qint32 quiet = 0, loud = 0;
    QString quietFile, loudFile;
    LibraryLocation location;

    FirstItems() {
        QDir().mkpath(s.folder() + QStringLiteral("/audio"));
        quietFile = s.folder() + QStringLiteral("/audio/quiet.wav");
        loudFile = s.folder() + QStringLiteral("/audio/loud.wav");
        EXPECT_TRUE(audio::test::writeWav16(quietFile.toStdString(), 44100, 2, 6 * 44100, toneAt(-30, 997)));
        EXPECT_TRUE(audio::test::writeWav16(loudFile.toStdString(), 44100, 2, 6 * 44100, toneAt(-8, 997)));
        LibraryDatabase db(s.folder());
        location = db.location();
        QList<ScheduleRecord> zone;
        for (const QString& file : {quietFile, loudFile}) {
            LibraryRow row;
            row.Title = QFileInfo(file).baseName();
            row.Kind = QStringLiteral("Pop");
            row.Filename = file;
            row.End = 6000;
            row.Aa = db.append(row);
            db.setLoudness(row.Aa, *measureTrack(row));
            (file == quietFile ? quiet : loud) = row.Aa;
        }
        ScheduleRecord r;
        r.key = quiet;
        r.file = quietFile;
        r.end = 6000;
        r.zone = 10 * 60 / 1440.0;
        r.line = displayLine(QStringLiteral("quiet"), QStringLiteral("Artist"), QStringLiteral("Pop"));
        s.dayFile(kDay, DayKind::Music, {r});
    }

    LibraryOpener opener() const {
        return [location = location] { return std::make_unique<LibraryDatabase>(location); };
    }
};

// The library of a PostgreSQL server that is not there: a port on this machine nobody listens on.
LibraryOpener unreachableServer() {
    LibraryLocation gone;
    gone.engine = LibraryLocation::Engine::Postgres;
    gone.host = QStringLiteral("127.0.0.1");
    gone.port = 1;
    gone.database = QStringLiteral("library");
    gone.user = QStringLiteral("nobody");
    return [gone] { return std::make_unique<LibraryDatabase>(gone); };
}

} // namespace

TEST(LoudnessAtTheStart, TheFirstSongStartsAtItsLevelOrOnTimeAsItIs) {
    enum class Library { Answers, Slow, Gone };
    struct Case {
        const char* name;
        Library library;
        bool enabled;
        double gain; // of the first song
        const char* problem;
    } cases[] = {
        {"the library answers", Library::Answers, true, 12, nullptr},
        {"loudness off", Library::Answers, false, 0, nullptr},
        {"the library does not answer in time", Library::Slow, true, 0, "did not answer within 2000 ms"},
        {"the library's server is gone", Library::Gone, true, 0, ""}, // in the client's own words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirstItems f;
        // A slow library: its connection is made only once the test lets it.
        std::promise<void> letThrough;
        std::shared_future<void> slow = letThrough.get_future().share();
        LibraryOpener open = f.opener();
        if (c.library == Library::Slow)
            open = [open, slow] {
                slow.wait();
                return open();
            };
        if (c.library == Library::Gone) open = unreachableServer();

        // Started in the middle of the zone: its song starts at the first tick.
        VirtualStation station(f.s.installation(), at(10, 0, 30, kDay), libraryLookup(f.location),
                               f.s.historyPath());
        Engine& e = station.engine();
        e.settings.loudnessEnabled = c.enabled;
        e.setBUFFS();
        station.setDry(true);
        QList<Engine::Start> starts;
        QStringList errors;
        e.onStart = [&starts](const Engine::Start& st) { starts.append(st); };
        e.onError = [&errors](const QString& text) { errors.append(text); };
        // The look-ahead of the air, on its own thread.
        e.setLoudnessAhead(std::make_unique<ThreadedLoudnessAhead>(open, true));
        e.FormActivate();
        station.run(2000);
        letThrough.set_value();

        ASSERT_GE(starts.size(), 1);
        EXPECT_EQ(starts[0].key, f.quiet);
        EXPECT_NEAR(secondsBetween(at(10, 0, 30, kDay), starts[0].at), 0.05, 0.01) << "at the first tick";
        EXPECT_NEAR(starts[0].gainDb, c.gain, 0.3);
        const QStringList said = errors.filter(QStringLiteral("loudness of the first items"));
        if (c.problem) {
            ASSERT_EQ(said.size(), 1) << errors.join(u'\n').toStdString();
            EXPECT_TRUE(said[0].contains(QLatin1String(c.problem))) << said[0].toStdString();
            EXPECT_TRUE(said[0].endsWith(QLatin1String("they play as they are."))) << said[0].toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
        }
        e.gen().close();
    }
}

TEST(LoudnessOfALibraryRow, PlayedOnTheAirAtItsLevel) {
    struct Case {
        const char* name;
        bool threaded; // the look-ahead of the air (answers the pick on its own thread) or the inline one
        bool picked;   // the operator moved to the row before playing it
        bool enabled;
        double gain;
    } cases[] = {
        {"inline, played at once", false, false, true, -10},
        {"on its own thread, picked first", true, true, true, -10},
        {"loudness off", false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirstItems f;
        VirtualStation station(f.s.installation(), at(11, 0, 0, kDay), libraryLookup(f.location),
                               f.s.historyPath());
        Engine& e = station.engine();
        e.settings.loudnessEnabled = c.enabled;
        e.setBUFFS();
        station.setDry(true);
        QList<Engine::Start> starts;
        e.onStart = [&starts](const Engine::Start& st) { starts.append(st); };
        if (c.threaded)
            e.setLoudnessAhead(std::make_unique<ThreadedLoudnessAhead>(f.opener(), true));
        else
            e.setLoudnessAhead(std::make_unique<InlineLoudnessAhead>(f.opener(), false));
        e.FormActivate();
        station.run(1000);
        // The loud song is in no program: nothing has looked for it before the operator's pick.
        EXPECT_EQ(e.itemGainDb(f.loud, kSong, f.loudFile), 0);
        const LibraryTrack track{f.loudFile, 0, 6000, f.loud};
        if (c.picked) {
            e.libraryPicked(track);
            // The operator reads the row before playing it; meanwhile the answer comes.
            for (int i = 0; c.threaded && i < 1000 && e.itemGainDb(f.loud, kSong, f.loudFile) == 0; ++i) {
                QThread::msleep(10);
                e.libraryPicked(track);
            }
        }
        const qsizetype before = starts.size(); // the zone's song plays on since the start
        e.plClick(track);
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.last().key, f.loud);
        EXPECT_NEAR(starts.last().gainDb, c.gain, 0.3);
        station.run(1000);
        e.gen().close();
    }
}

TEST(LoudnessAhead, ClosingEndsAMeasurementUnderWay) {
    Library lib;
    // Half an hour (at 8 kHz, mono: a small file that still takes a while to measure).
    const QString file = lib.dir.file(QStringLiteral("audio/long.wav"));
    QDir().mkpath(lib.dir.file(QStringLiteral("audio")));
    ASSERT_TRUE(audio::test::writeWav16(file.toStdString(), 8000, 1, int64_t(8000) * 1800,
                                        audio::test::sine(440, 8000, 0.3)));
    LibraryRow row;
    row.Title = QStringLiteral("long");
    row.Kind = QStringLiteral("Pop");
    row.Filename = file;
    const qint32 key = lib.db->append(row);
    auto ahead = std::make_unique<ThreadedLoudnessAhead>(lib.opener(), true);
    ahead->submit({{key, file}});
    EXPECT_EQ(ahead->awaitLookUp(std::chrono::seconds(60)), QString()); // the measuring follows
    QThread::msleep(100);
    QElapsedTimer closing;
    closing.start();
    ahead.reset();
    const qint64 closeMs = closing.elapsed();
    // Either measured whole before the close or not at all: never a figure of part of the file.
    const auto m = lib.db->loudness(key);
    if (m) {
        EXPECT_TRUE(loudnessIsCurrent(*m, *lib.db->row(key)));
        EXPECT_NEAR(m->figures.integrated, measureFile(file).integrated, 0.1);
    }
    std::printf("closing during the measurement of a half-hour file: %lld ms (%s)\n",
                static_cast<long long>(closeMs), m ? "it had finished" : "given up");
}
