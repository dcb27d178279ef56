// The rehearsal of a day: counting time without sound gives the same day as rendering it, and the
// `playout --rehearse` command as a station runs it.
#include "common/library.h"
#include "common/librarylookup.h"
#include "station.h"
#include "support/nowait.h"

#include <QDirIterator>
#include <csignal>
#include <sys/resource.h>
#include <QElapsedTimer>
#include <QProcess>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

// The day of every rehearsal here; the command tests pass the same date as text.
const QDate kDay(2026, 12, 14);

// One start: its ms of day, kind and key. The defaulted == lets whole runs be compared.
struct Line {
    qint64 ms;
    int kind, key;
    bool operator==(const Line&) const = default;
};

// Builds the same station on every call. Five songs have artists cycling through A1, A2 and A0 by
// k % 3, and zone entries alternate next between 1 and 0. There are two commercials at 10:04 and
// jingle 31. The station runs from 10:00:30 to 10:08. The dry flag is the only thing that differs
// between calls, so any difference in the starts comes from counting instead of rendering.
QList<Line> rehearse(bool dry) {
    Station s;
    for (int k = 1; k <= 5; ++k)
        s.track(k, 20 + 3 * k, 300 + 50 * k, QStringLiteral("A%1").arg(k % 3));
    s.track(21, 4, 1000);
    s.track(22, 3, 1100);
    s.track(31, 2, 1500);
    QList<ScheduleRecord> music;
    for (int k = 1; k <= 5; ++k)
        music.append(s.record(k, 10, 0, quint8(k % 2)));
    s.dayFile(kDay, DayKind::Music, music);
    s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 4), s.record(22, 10, 4)});
    PlayoutSettings settings;
    settings.AllA = true;
    settings.autoJingle[0] = {true, QStringLiteral("02")};
    settings.FROMtr = QStringLiteral("0");
    settings.TOtr = QStringLiteral("0");
    VirtualStation& v = s.start(at(10, 0, 30), settings);
    v.setDry(dry);
    engine::JingleList list;
    list[0] = {31, QStringLiteral("J"), 0, 2000, s.record(31, 0, 0).file};
    v.engine().setJingleList(list);
    v.runUntil(at(10, 8));
    QList<Line> lines;
    for (const Engine::Start& st : s.starts)
        lines.append({st.at.msOfDay, st.kind, st.key});
    return lines;
}

// A finished run: exit code and both output streams, read after the process ended.
struct ProgramRun {
    int status;
    QString out, err;
};

// diskFull: the program runs as on a full disk (no file may grow beyond kDiskFull bytes; a write past it
// fails with EFBIG).
constexpr rlim_t kDiskFull = 40000; // room for the library's shared-memory file (32 KiB)
// Runs the playout binary found under VELTRA_TEST_BIN, with the station folder as its working
// directory. With diskFull, the child sets its limit before the program starts. SIGXFSZ is
// ignored, so a write past the limit fails with EFBIG instead of ending the process. RLIMIT_FSIZE
// then caps every file at kDiskFull bytes. The test fails if the run takes more than 120 s.
ProgramRun playout(const QString& folder, const QStringList& args, bool diskFull = false) {
    QProcess p;
    p.setWorkingDirectory(folder);
    if (diskFull) {
        p.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit full = {kDiskFull, kDiskFull};
            ::setrlimit(RLIMIT_FSIZE, &full);
        });
    }
    p.start(QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/playout/app/playout"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Every file of a folder with its size and time of change.
QStringList listing(const QString& folder) {
    // Path, size and time of change for each file, sorted. Two listings therefore compare equal
    // only if no file was added, removed, resized or touched, whatever order the iterator walks
    // in.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        out << QStringLiteral("%1 %2 %3")
                   .arg(f.filePath())
                   .arg(f.size())
                   .arg(f.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

} // namespace

// The wet run must have at least 12 starts, including a commercial and a jingle, so the comparison
// covers every kind of item. Only times and keys are compared start by start.
TEST(Rehearsal, CountingTimeGivesTheSameDayAsRenderingIt) {
    const QList<Line> wet = rehearse(false);
    const QList<Line> dry = rehearse(true);
    ASSERT_GE(wet.size(), 12);
    bool sawBreak = false, sawJingle = false;
    for (const Line& l : wet) {
        sawBreak = sawBreak || l.kind == kCommercial;
        sawJingle = sawJingle || l.kind == kJingle;
    }
    EXPECT_TRUE(sawBreak && sawJingle);
    ASSERT_EQ(dry.size(), wet.size());
    for (qsizetype i = 0; i < wet.size(); ++i) {
        EXPECT_EQ(dry[i].ms, wet[i].ms) << "start " << i;
        EXPECT_EQ(dry[i].key, wet[i].key) << "start " << i;
    }
}

TEST(Rehearsal, CommandRunsTheDayAndLogsItApart) {
    Station s;
    s.track(1, 30, 440);
    s.track(2, 25, 550);
    s.track(21, 4, 1000);
    {
        LibraryDatabase db(s.folder());
        // Library rows get keys 1, 2 and 3 in the order they are appended. The records below are
        // given those keys so the log can find each title in the library.
        for (qint32 key : {1, 2, 21}) { // keys 1, 2, 3 in the library
            LibraryRow row;
            row.Title = QStringLiteral("Track %1").arg(key);
            row.Artist = QStringLiteral("Artist");
            row.Kind = QStringLiteral("Pop");
            row.End = 1000;
            db.append(row);
        }
    }
    // Spot 21 at 10:02 becomes library key 3. The \t1\t3\t check below looks for a start with
    // those fields.
    ScheduleRecord song1 = s.record(1, 10, 0), song2 = s.record(2, 10, 0), spot = s.record(21, 10, 2);
    song1.key = 1;
    song2.key = 2;
    spot.key = 3;
    s.dayFile(kDay, DayKind::Music, {song1, song2});
    s.dayFile(kDay, DayKind::Commercials, {spot});
    // The mix setting is written before the listing, so the listing's baseline already includes
    // radio.ini.
    veltra::test::writeAll(s.folder() + QStringLiteral("/radio.ini"), "[Mix Settings]\nseconds=2\n");
    const QStringList before = listing(s.folder());

    const QString wav = s.folder() + QStringLiteral("/../rehearsal-test.wav");
    const ProgramRun r =
        playout(s.folder(), {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"),
                             QStringLiteral("--from"), QStringLiteral("10:01"), QStringLiteral("--to"),
                             QStringLiteral("10:03:30"), QStringLiteral("--wav"), wav});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // After the starts, each item's loudness as rendered, one line per start.
    const qsizetype all = lines.size();
    // Each start line is paired with one LOUDNESS line, so removing those must halve the count.
    lines.removeIf([](const QString& l) { return l.contains(QStringLiteral("\tLOUDNESS\t")); });
    EXPECT_EQ(all, 2 * lines.size()) << r.out.toStdString();
    ASSERT_GE(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("10:01:00.050\t0\t1\tTrack 1"))) << lines[0].toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("10:02:00."))) << "the break of 10:02";
    EXPECT_TRUE(r.out.contains(QStringLiteral("\t1\t3\t")));
    // The first 12 characters are a fixed-width HH:MM:SS.mmm, so comparing them as text compares
    // them as times.
    for (const QString& line : lines) // the waits of the break's reset do not carry it past the end
        EXPECT_LT(line.left(12), QStringLiteral("10:03:30.000")) << line.toStdString();

    // The log is in the history format, apart from history.kvr, which does not appear.
    const auto log = readHistoryFile(s.folder() + QStringLiteral("/rehearsal.kvr"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->records.size(), lines.size());
    EXPECT_EQ(log->records[0].Title, QStringLiteral("Track 1"));
    EXPECT_EQ(log->records[0].date(), kDay);
    // The rehearsal logs only to rehearsal.kvr; the installation's history.kvr must not come into
    // being.
    EXPECT_FALSE(QFileInfo::exists(s.historyPath()));
    QStringList after = listing(s.folder());
    // rehearsal.kvr is the rehearsal's own; the database's -wal and -shm files are the working files any
    // reader of a WAL database has (the library itself is untouched).
    after.removeIf([](const QString& l) {
        return l.contains(QStringLiteral("/rehearsal.kvr ")) || l.contains(QStringLiteral(".sqlite-wal ")) ||
               l.contains(QStringLiteral(".sqlite-shm "));
    });
    EXPECT_EQ(after.join(u'\n').toStdString(), before.join(u'\n').toStdString()) << "no other file changed";

    // The sound of the span, as the output played it.
    const std::vector<int16_t> audio = audio::test::readWav(wav.toStdString());
    // 2 * 44100 * 100 samples is 100 s of 16-bit stereo at 44100 Hz, well within the 150 s span
    // from 10:01 to 10:03:30.
    EXPECT_GT(audio.size(), std::size_t(2 * 44100 * 100));
    QFile::remove(wav);
}

// --encode: the rendered sound encoded with the first stream's settings, the tone of the day in it.
TEST(Rehearsal, TheStreamsEncoderIsTestedOnTheRenderedSound) {
    // The stream settings in radio.ini choose OGG at 96 kbit/s. The finished file must begin with
    // OggS and leave no .tmp file behind. The decoded sound must hold 440 Hz between seconds 5 and
    // 10 of the 20 s span.
    Station s;
    s.track(1, 30, 440);
    { LibraryDatabase db(s.folder()); }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0)});
    veltra::test::writeAll(s.folder() + QStringLiteral("/radio.ini"),
                           "[Streaming]\nenabled=1\nformat=ogg\nbitrate=96\n");
    veltra::test::TempFolder out;
    const QString wav = out.file(QStringLiteral("day.wav")), ogg = out.file(QStringLiteral("day.ogg"));
    const ProgramRun r = playout(
        s.folder(), {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
                     QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("10:00:20"),
                     QStringLiteral("--wav"), wav, QStringLiteral("--encode"), ogg});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("encoded as OGG at 96 kbit/s, 44100 Hz"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ogg + QStringLiteral(".tmp")));
    EXPECT_TRUE(veltra::test::readAll(ogg).startsWith("OggS"));
    const std::vector<int16_t> sound = audio::test::readWav(ogg.toStdString());
    ASSERT_GT(sound.size(), std::size_t(2 * 44100 * 15));
    EXPECT_GT(audio::test::tonePower(sound, 44100 * 5, 44100 * 10, 440, 44100), 0.1);
}

// Argument errors end with status 2. A folder that is no installation ends with 1. Each run must
// give its own message on standard error.
TEST(Rehearsal, WrongArgumentsAreClearErrors) {
    Station s;
    s.track(1, 3, 440);
    { LibraryDatabase db(s.folder()); }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0)});
    veltra::test::TempFolder empty;
    struct Case {
        QString folder;
        QStringList args;
        int status;
        const char* message;
    };
    const QString f = s.folder();
    const Case cases[] = {
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-02-30"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("11:00")},
         2,
         "is no date"},
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("09:00")},
         2,
         "is not after"},
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("25:00"), QStringLiteral("--to"), QStringLiteral("26:00")},
         2,
         "is no time of day"},
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from")},
         2,
         "needs a value"},
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("11:00"), QStringLiteral("--speed"),
          QStringLiteral("2")},
         2,
         "unknown argument"},
        {empty.path(),
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("11:00")},
         1,
         "is no installation folder"},
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("10:01"), QStringLiteral("--log"),
          s.historyPath()},
         2,
         "history.kvr of the installation"},
        // A rehearsal sends nothing anywhere; its sound can be encoded as the stream would send it.
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("10:01"), QStringLiteral("--stream")},
         2,
         "--stream is refused: a rehearsal changes nothing outside"},
        {f,
         {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
          QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("10:01"), QStringLiteral("--encode"),
          QStringLiteral("x.mp3")},
         2,
         "--encode needs --wav"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = playout(c.folder, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

namespace {

// Every file under a folder with its bytes (FIFOs, sockets and devices are not read).
QMap<QString, QByteArray> contents(const QString& folder) {
    // Maps each file's path to its bytes, so whole folders can be compared before and after the
    // runs.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files[f] = veltra::test::readAll(f);
    }
    return files;
}

} // namespace

// The setup gives the installation's play log other names: a symlink and a hard link. It also
// makes a FIFO and a path that does not exist yet. Every refused case must exit with 2, print a
// "playout: " message and nothing on standard output, and leave both folders byte for byte as they
// were.
TEST(Rehearsal, OutputsNeverReplaceAFileTheyMustNotAndOptionsAreGivenOnce) {
    Station s;
    s.track(1, 3, 440);
    {
        LibraryDatabase db(s.folder());
        LibraryRow row;
        row.Title = QStringLiteral("Track 1");
        row.End = 3000;
        db.append(row);
    }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0)});
    veltra::test::writeAll(s.folder() + QStringLiteral("/radio.ini"), "[Mix Settings]\nseconds=2\n");
    HistoryRecord played;
    played.Title = QStringLiteral("Played");
    played.PlayDate = 46000;
    veltra::test::writeAll(s.historyPath(), encodeHistoryRecord(played));
    veltra::test::TempFolder out;
    const QString notes = out.file(QStringLiteral("notes.txt"));
    veltra::test::writeAll(notes, "my notes\n");
    const QString history = s.historyPath();
    const QString dayFile = s.installation().dayFilePath(kDay, DayKind::Music);
    const QString symlink = out.file(QStringLiteral("link.kvr")),
                  hardlink = out.file(QStringLiteral("hard.kvr"));
    // Both links point at history.kvr, so the program must recognise that file under another path.
    ASSERT_EQ(::symlink(QFile::encodeName(history).constData(), QFile::encodeName(symlink).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(history).constData(), QFile::encodeName(hardlink).constData()), 0);
    const QString fifo = out.file(QStringLiteral("fifo.wav"));
    veltra::test::makeFifo(fifo);
    const QString fresh = out.file(QStringLiteral("fresh"));

    struct Case {
        QStringList extra; // after --rehearse DATE --from 10:00 --to 10:01, unless it holds --rehearse
        const char* message;
    };
    const QStringList run = {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"),
                             QStringLiteral("--from"),     QStringLiteral("10:00"),
                             QStringLiteral("--to"),       QStringLiteral("10:01")};
    const auto L = [](std::initializer_list<QString> l) { return QStringList(l); };
    const Case cases[] = {
        // files of the installation, under any name
        {L({"--log", "history.kvr"}), "history.kvr of the installation"},
        {L({"--log", "./data/../history.kvr"}), "history.kvr of the installation"},
        {L({"--log", symlink}), "history.kvr of the installation"},
        {L({"--log", hardlink}), "same file as history.kvr"},
        {L({"--log", "db/library.sqlite"}), "folder db/"},
        {L({"--log", "db/library.sqlite-wal"}), "folder db/"},
        {L({"--log", dayFile}), "folder data/"},
        {L({"--log", "radio.ini"}), "radio.ini of the installation"},
        {L({"--wav", "history.kvr"}), "history.kvr of the installation"},
        {L({"--wav", "radio.ini"}), "radio.ini of the installation"},
        {L({"--wav", "audio/1.wav"}), "the audio file"}, // a track of the day's program
        // files of another kind, one file for two outputs, folders that are not there
        {L({"--wav", notes}), "is not a WAVE file"},
        {L({"--log", notes}), "is not a play log"},
        {L({"--wav", fifo}), "not a regular file"},
        {L({"--wav", fresh, "--log", fresh}), "are the same file"},
        {L({"--wav", "rehearsal.kvr"}), "are the same file"}, // the default log
        {L({"--log", "missing/day.kvr"}), "does not exist"},
        // values and options
        {L({"--rehearse", "-2026-01-01", "--from", "10:00", "--to", "10:01"}), "needs a value"},
        {L({"--rehearse", "+2026-12-14", "--from", "10:00", "--to", "10:01"}), "is no date"},
        {L({"--from", "11:00"}), "--from is given twice"},
        {L({"--log", "a.kvr", "--log", "b.kvr"}), "--log is given twice"},
        {L({"--log", "--wav", "x.wav"}), "needs a value"},
        {L({"--rehearse", "2026-12-14", "--from", "10:00", "--to", "10:01", "--rehearse", "2026-12-15"}),
         "--rehearse is given twice"},
    };
    const auto before = contents(s.folder()), outBefore = contents(out.path());
    // The guard watches the FIFO for 60 while the cases run; finish() returning true would mean a
    // run waited on it.
    veltra::test::NoWaitGuard guard({fifo}, 60);
    for (const Case& c : cases) {
        // Cases that hold --rehearse give the whole command. The others are appended to run, so
        // {"--from", "11:00"} yields --from twice.
        const QStringList args = c.extra.contains(QStringLiteral("--rehearse")) ? c.extra : run + c.extra;
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ProgramRun r = playout(s.folder(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("playout: ")) &&
                    r.err.contains(QString::fromUtf8(c.message)))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(guard.finish()) << "a run waited on the FIFO";
    EXPECT_EQ(contents(s.folder()), before) << "a refused run wrote into the installation";
    EXPECT_EQ(contents(out.path()), outBefore);
    // The same-file case named fresh for both outputs; refusing it must not create the file.
    EXPECT_FALSE(QFileInfo::exists(fresh));

    // A log that is already a play log is replaced by the rehearsal's.
    const QString log = out.file(QStringLiteral("old.kvr"));
    // A file that already reads as a play log may be replaced, unlike notes.txt above.
    veltra::test::writeAll(log, encodeHistoryRecord(played));
    const ProgramRun r = playout(s.folder(), run + L({"--log", log}));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const auto replaced = readHistoryFile(log);
    ASSERT_TRUE(replaced);
    ASSERT_FALSE(replaced->records.isEmpty());
    EXPECT_EQ(replaced->records[0].Title, QStringLiteral("Track 1"));
}

// Each file is capped at kDiskFull bytes, so the log can hold at most kDiskFull /
// kHistoryRecordSize whole records. The hour from 10:00 to 11:00 must give more plays than fit, so
// the limit is reached. The run must then end with status 1, report the exact number lost, and
// leave no partial record (tail 0).
TEST(Rehearsal, PlaysThatCannotBeWrittenFailTheRun) {
    Station s;
    s.track(1, 3, 440);
    {
        LibraryDatabase db(s.folder());
        LibraryRow row;
        row.Title = QStringLiteral("Track 1");
        row.End = 3000;
        db.append(row);
    }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0)});
    // The disk fills up during the run: the log takes the whole records that fit and no more.
    const QString log = s.folder() + QStringLiteral("/rehearsal.kvr");
    const ProgramRun r =
        playout(s.folder(),
                {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
                 QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("11:00"), QStringLiteral("--log"),
                 log},
                true);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("10:00:00.050\t0\t1\t"))) << r.out.toStdString();
    // Each line of standard output counts as one play.
    const qsizetype plays = r.out.count(u'\n');
    const qsizetype fit = qsizetype(kDiskFull) / kHistoryRecordSize;
    ASSERT_GT(plays, fit);
    EXPECT_TRUE(r.err.contains(QStringLiteral("playout: The play log cannot be written (")))
        << r.err.toStdString();
    const auto written = readHistoryFile(log);
    ASSERT_TRUE(written);
    EXPECT_GT(written->records.size(), 0);
    EXPECT_LE(written->records.size(), fit);
    EXPECT_TRUE(r.err.contains(QStringLiteral("playout: %1 plays could not be written to the play log %2 and are lost.")
                                   .arg(plays - written->records.size())
                                   .arg(log)))
        << r.err.toStdString();
    EXPECT_EQ(written->tail, 0) << "no torn record";
}

// The commercial points at a file that does not exist. Per radio.ini, the air starts silent.
TEST(Rehearsal, WarningsAndAlarmsAreMarkedAtTheirTimes) {
    Station s;
    s.track(1, 30, 440);
    s.track(21, 5, 1000);
    {
        LibraryDatabase db(s.folder());
        for (const char* title : {"Track 1", "Spot"}) {
            LibraryRow row;
            row.Title = QString::fromLatin1(title);
            row.End = 5000;
            db.append(row);
        }
    }
    ScheduleRecord gone = s.record(21, 10, 10);
    gone.file = s.folder() + QStringLiteral("/audio/gone.wav");
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0)});
    s.dayFile(kDay, DayKind::Commercials, {gone});
    // Music is off and the live relay too: the air is silent from the start.
    veltra::test::writeAll(s.folder() + QStringLiteral("/radio.ini"), "[Program Settings]\nmusic=1\n");
    const ProgramRun r =
        playout(s.folder(), {QStringLiteral("--rehearse"), QStringLiteral("2026-12-14"), QStringLiteral("--from"),
                             QStringLiteral("10:00"), QStringLiteral("--to"), QStringLiteral("10:01")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The missing commercial of 10:10 is seen at the first minute; after 8 s of silence the alarm starts
    // the zone's song.
    EXPECT_TRUE(r.out.contains(QStringLiteral("10:00:00.050\tWARNING\t10:10 commercial \"")))
        << r.out.toStdString();
    // The silence alarm must come 8 s after 10:00:00.050 and start the zone's song at that same
    // moment.
    EXPECT_TRUE(r.out.contains(QStringLiteral("10:00:08.050\tALARM\tSilence on the air for 8 s: \"Track 1\" is played instead.")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("10:00:08.050\t0\t1\tTrack 1"))) << r.out.toStdString();
}

TEST(Rehearsal, ALockedLibraryDoesNotHoldUpThePlayLog) {
    Station s;
    s.track(1, 3, 440);
    s.track(2, 3, 550);
    {
        LibraryDatabase db(s.folder());
        for (int k = 1; k <= 2; ++k) {
            LibraryRow row;
            row.Title = QStringLiteral("Track %1").arg(k);
            row.End = 3000;
            db.append(row);
        }
    }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0), s.record(2, 10, 0)});
    // A dry station at 10:01 with its own lookup into the library, logging to the installation's
    // history.kvr.
    VirtualStation station(s.installation(), at(10, 1),
                           libraryLookup(LibraryLocation::forInstallation(s.folder())), s.historyPath());
    station.setDry(true);
    station.engine().FormActivate();

    // The recorder holds a write transaction for the whole span while playout logs four songs.
    LibraryDatabase writer(s.folder());
    QElapsedTimer wall;
    wall.start();
    // The library write transaction stays open while the station runs 12000. Wall time under 2000
    // ms shows the run did not wait for the lock.
    writer.writeTransaction([&] {
        LibraryRow row;
        row.Title = QStringLiteral("Being recorded");
        writer.append(row);
        station.run(12000);
    });
    EXPECT_LT(wall.elapsed(), 2000) << "the log waited for the lock";
    // The flush must return 0 with the transaction closed, and the log must hold at least three
    // records, all tracks. The row appended inside the transaction never appears.
    ASSERT_EQ(station.engine().flushPlayLog(), 0);
    const auto log = readHistoryFile(s.historyPath());
    ASSERT_TRUE(log);
    ASSERT_GE(log->records.size(), 3);
    for (const HistoryRecord& r : log->records)
        EXPECT_TRUE(r.Title.startsWith(QStringLiteral("Track "))) << r.Title.toStdString();
}
