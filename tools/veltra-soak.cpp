// veltra-soak: a simulated month of a station, with faults injected, on the virtual clock.
//
// A generated installation (songs of 2-5 minutes as small MP3 and WAV tones, commercials, jingles, an
// SQLite library, music and commercials day files) is played by the real engine through the virtual
// output: every track is decoded and resampled by the real players and the output is rendered, so the
// silence is measured on the audio the station would have sent. Music runs all day in several zones, a
// break of 2-4 commercials every 15 minutes, jingles at two minutes of every hour, and the music program
// timer turns the music off from 12:00 to 12:05 each day while the live relay covers.
//
// Faults are injected at random times drawn from --seed, each one undone after its time: an audio file
// missing, cut short, made of garbage bytes, a WAV header claiming 7 Hz, a damaged fmt chunk, a queued
// commercial's file removed, the sound output lost for 30 s, the library locked by a writer for 15 s,
// the play log's folder unusable for a minute, and the station clock set forward and back an hour (at
// night, and across midnight). The library lock and the log's folder are faults of the world outside
// the engine's clock: they last 15 s and 60 s of wall-clock time, while the log's own thread works.
//
// At the end a table: starts, breaks played in their minute, the longest silence while music is due,
// the protection's warnings and alarms, the errors reported, play-log records against starts, resident
// memory after day 1 and after the last day. Exit status 0 when the goal is met (no silence over 8 s,
// every start logged, memory flat), 1 when not, 2 for a usage or set-up error. Events (faults, reports
// of the engine, long silences) go to stderr with the station's time, the table to stdout.
//
// The silence while the sound output is gone is not counted (nothing can play on a device that is not
// there; the time until the air returns after it is); --count-lost-output counts it too, which shows the
// measure at work: the lost output's 30 s fail the goal. --hours runs a few hours instead of whole days,
// every fault once in them (the clock's jumps only when the run reaches their times).
#include "audio/audioformat.h"
#include "common/brokenpipe.h"
#include "common/daycount.h"
#include "common/history.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/librarylookup.h"
#include "common/schedule.h"
#include "common/text.h"
#include "playout/engine/virtualstation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sndfile.h>
#include <thread>
#include <vector>

using namespace veltra;
using namespace veltra::engine;

namespace {

constexpr int kFileRate = 22050;
constexpr qint64 kStepMs = 1000;                              // rendered and measured in steps of a second
constexpr int kBlockFrames = 2205;                            // 50 ms blocks of the 44.1 kHz output
constexpr double kSilenceLevel = 103.6;                       // -50 dBFS of 16-bit full scale, RMS
constexpr double kLongestSilenceGoal = 8.0;                   // seconds
constexpr qint64 kMemoryGrowthGoalKb = 4096;                  // resident growth from day 1 to the last day
constexpr qint64 kMusicOffFrom = 12 * 3'600'000;              // the music program timer: music off at 12:00
constexpr qint64 kMusicOffUntil = kMusicOffFrom + 5 * 60'000; // and on again at 12:05

struct Options {
    int days = 30;
    int hours = 0; // a run of these hours instead of whole days (the day files cover them)
    quint64 seed = 1;
    QString folder; // empty: a temporary folder, removed at the end
    bool mp3 = true;
    bool countLostOutput = false; // the silence while the output is gone counts too (the measure at work)
    qint64 lengthMs() const { return hours > 0 ? qint64(hours) * 3'600'000 : qint64(days) * kMsPerDay; }
};

struct Track {
    qint32 key = 0;
    QString title, artist, file;
    qint32 ms = 0;
    bool wav = false;
};

qint64 residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4 : 0; // pages of 4 KB
}

QString stamp(const LocalTime& t) {
    return t.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void event(const LocalTime& t, const QString& text) {
    std::fprintf(stderr, "%s  %s\n", qPrintable(stamp(t)), qPrintable(text));
}

// A mono 16-bit WAV of a tone with a slow tremolo (a song that is never silent: about -16 dBFS at least).
// The tone and the tremolo are phasors turned by one sample's angle each (a sine per sample would be most
// of the making of a station), put back on the unit circle after every block.
bool writeToneWav(const QString& path, double seconds, double freq) {
    SF_INFO info{};
    info.samplerate = kFileRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    const auto frames = sf_count_t(seconds * kFileRate);
    std::vector<short> block(4096);
    std::complex<double> tone = 1, tremolo = 1;
    const std::complex<double> toneStep = std::polar(1.0, 2 * std::numbers::pi * freq / kFileRate);
    const std::complex<double> tremoloStep = std::polar(1.0, 2 * std::numbers::pi * 0.25 / kFileRate);
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t n = std::min<sf_count_t>(4096, frames - done);
        for (sf_count_t i = 0; i < n; ++i) {
            const double a = 0.3 + 0.1 * tremolo.imag();
            block[size_t(i)] = short(std::lround(32767 * a * tone.imag()));
            tone *= toneStep;
            tremolo *= tremoloStep;
        }
        tone /= std::abs(tone);
        tremolo /= std::abs(tremolo);
        sf_writef_short(f, block.data(), n);
        done += n;
    }
    sf_close(f);
    return true;
}

// The same as a 32 kbit/s MP3 through lame, with its quickest encoding (a tone needs no better) and no
// replay gain analysis; false when lame is missing or fails.
bool writeToneMp3(const QString& path, double seconds, double freq) {
    const QString wav = path + QStringLiteral(".src.wav");
    if (!writeToneWav(wav, seconds, freq)) return false;
    const int rc = QProcess::execute(QStringLiteral("lame"),
                                     {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("32"),
                                      QStringLiteral("-q"), QStringLiteral("9"),
                                      QStringLiteral("--noreplaygain"), wav, path});
    QFile::remove(wav);
    return rc == 0 && QFileInfo(path).size() > 0;
}

// Offset of a chunk's header in a RIFF file's first bytes, -1 when it is not there.
qint64 chunkOffset(const QByteArray& head, const char* id) {
    qint64 at = 12;
    while (at + 8 <= head.size()) {
        if (head.mid(at, 4) == id) return at;
        const quint32 size = quint32(quint8(head[at + 4])) | quint32(quint8(head[at + 5])) << 8 |
                             quint32(quint8(head[at + 6])) << 16 | quint32(quint8(head[at + 7])) << 24;
        at += 8 + size + (size & 1);
    }
    return -1;
}

void put32(QByteArray& b, qint64 at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

enum class FaultKind {
    Missing,
    CutShort,
    Garbage,
    SevenHertz,
    BadFmt,
    RemovedWhileQueued,
    OutputLost,
    LibraryLocked,
    LogFolderUnusable,
};
constexpr int kFaultKinds = 9;

const char* faultName(FaultKind k) {
    switch (k) {
    case FaultKind::Missing:
        return "audio file missing";
    case FaultKind::CutShort:
        return "audio file cut short";
    case FaultKind::Garbage:
        return "audio file of garbage bytes";
    case FaultKind::SevenHertz:
        return "WAV header claiming 7 Hz";
    case FaultKind::BadFmt:
        return "WAV fmt chunk damaged";
    case FaultKind::RemovedWhileQueued:
        return "queued commercial's file removed";
    case FaultKind::OutputLost:
        return "sound output lost for 30 s";
    case FaultKind::LibraryLocked:
        return "library locked by a writer for 15 s (wall clock)";
    case FaultKind::LogFolderUnusable:
        return "play log's folder unusable for 60 s (wall clock)";
    }
    return "";
}

struct PlannedFault {
    qint64 atElapsedMs;
    FaultKind kind;
};

// A file fault in force: the file is put back from its copy (or its moved-away self) at `until`.
struct FileFault {
    QString file;
    QString saved;
    qint64 untilElapsedMs;
    FaultKind kind;
    qint32 key = 0;
    bool reachedAir = false; // the engine started the track or reported the file while it was broken
};

struct Break {
    QList<qint32> keys;
};

class Soak {
  public:
    explicit Soak(const Options& o) : m_o(o), m_rng(o.seed) {}
    int run();

  private:
    bool prepare();
    void writeDayFiles(const QDate& date);
    int zoneAt(qint64 msOfDay) const;
    void planFaults();
    void startFault(FaultKind kind, const LocalTime& now);
    void undoDueFaults(bool all);
    bool fileFault(FaultKind kind, const LocalTime& now);
    void measure(const LocalTime& stepStart);
    void lockLibrary();
    void clockJumps(const LocalTime& now);
    void restoreFile(const FileFault& f);

    Options m_o;
    std::mt19937_64 m_rng;
    QTemporaryDir m_temp;
    QString m_folder;
    std::unique_ptr<Installation> m_installation;
    QString m_historyPath, m_logFolder;
    std::vector<Track> m_songs, m_spots, m_jingles;
    std::array<QList<int>, 5> m_zoneSongs; // indexes into m_songs
    static constexpr std::array<int, 5> kZoneMinutes{0, 6 * 60, 10 * 60, 15 * 60, 20 * 60};
    std::map<qint64, Break> m_breaks; // by julian day * 1440 + minute
    QDate m_first;

    std::unique_ptr<VirtualStation> m_station;
    qint64 m_elapsed = 0;

    // faults
    std::vector<PlannedFault> m_plan;
    size_t m_nextFault = 0;
    std::vector<FileFault> m_fileFaults;
    qint64 m_outputBackAt = -1;
    bool m_removeQueued = false;
    std::thread m_libraryHolder;
    std::mutex m_holderMutex;
    std::condition_variable m_holderWake;
    bool m_holderEnds = false; // the run is over: the holder lets the library go at once
    std::optional<QElapsedTimer> m_logBlocked;
    std::set<qint64> m_jumpsDone;
    std::map<FaultKind, int> m_faultCounts;
    int m_fileFaultsDone = 0, m_fileFaultsOnAir = 0;

    // measures
    struct StartRec {
        qint64 day;
        qint64 ms;
        quint8 kind;
        qint32 key;
    };
    std::vector<StartRec> m_starts;
    std::array<qint64, 3> m_kindCounts{};
    std::set<qint64> m_breakMinutes, m_breaksPlayed;
    qint64 m_silentBlocks = 0;
    double m_longestSilence = 0;
    LocalTime m_longestSilenceAt;
    LocalTime m_silenceStart;
    int m_longSilences = 0;
    bool m_outputGone = false;
    qint64 m_errors = 0, m_warnings = 0, m_alarms = 0;
};

bool Soak::prepare() {
    if (m_o.folder.isEmpty()) {
        if (!m_temp.isValid()) return false;
        m_folder = m_temp.path();
    } else {
        m_folder = QDir(m_o.folder).absolutePath();
        if (!QDir().mkpath(m_folder)) return false;
    }
    m_installation = std::make_unique<Installation>(m_folder, QStringLiteral("dd/MM/yyyy"));
    const QString audio = m_folder + QStringLiteral("/audio");
    QDir().mkpath(audio);
    m_logFolder = m_folder + QStringLiteral("/log");
    if (QFileInfo(m_logFolder).isFile()) QFile::remove(m_logFolder); // left by an interrupted run
    if (QFileInfo::exists(m_logFolder + QStringLiteral(".away")))
        QDir().rename(m_logFolder + QStringLiteral(".away"), m_logFolder);
    QDir().mkpath(m_logFolder);
    m_historyPath = m_logFolder + QStringLiteral("/history.kvr");
    QFile::remove(m_historyPath);

    // The generated tracks depend only on a fixed seed of their own, so a folder can be reused.
    std::mt19937_64 gen(20270301);
    const auto uniform = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const char* artists[] = {"North", "South", "East", "West", "Harbour", "Hill"};
    std::printf("making the station in %s ...\n", qPrintable(m_folder));
    std::fflush(stdout);
    const auto make = [&](Track& t, const QString& name, double seconds, double freq, bool wav) -> bool {
        t.wav = wav || !m_o.mp3;
        t.file = audio + u'/' + name + (t.wav ? QStringLiteral(".wav") : QStringLiteral(".mp3"));
        t.ms = qint32(seconds * 1000);
        const QString saved = t.file + QStringLiteral(".saved"); // left by an interrupted run
        if (QFile::exists(saved)) {
            QFile::remove(t.file);
            QFile::rename(saved, t.file);
        }
        if (QFileInfo(t.file).size() > 0) return true; // made by an earlier run in this folder
        if (!t.wav && writeToneMp3(t.file, seconds, freq)) return true;
        if (!t.wav) {
            m_o.mp3 = false; // lame missing: everything as WAV from here on
            t.wav = true;
            t.file = audio + u'/' + name + QStringLiteral(".wav");
        }
        return writeToneWav(t.file, seconds, freq);
    };
    // 24 songs: 18 MP3 of 2-5 minutes, 6 WAV of 2-2.5 minutes (the WAV header faults need WAV files).
    for (int i = 0; i < 24; ++i) {
        Track t;
        t.title = QStringLiteral("Song %1").arg(i + 1);
        t.artist = QString::fromLatin1(artists[i % 6]);
        const bool wav = i % 4 == 3;
        const double seconds = wav ? uniform(120, 150) : uniform(120, 300);
        if (!make(t, QStringLiteral("song%1").arg(i + 1), seconds, 220 + 20 * i, wav)) return false;
        m_songs.push_back(t);
    }
    for (int i = 0; i < 10; ++i) {
        Track t;
        t.title = QStringLiteral("Spot %1").arg(i + 1);
        t.artist = QStringLiteral("Customer %1").arg(i + 1);
        if (!make(t, QStringLiteral("spot%1").arg(i + 1), uniform(15, 30), 900 + 40 * i, i % 2 == 0))
            return false;
        m_spots.push_back(t);
    }
    for (int i = 0; i < 10; ++i) {
        Track t;
        t.title = QStringLiteral("Jingle %1").arg(i);
        t.artist = QStringLiteral("Station");
        if (!make(t, QStringLiteral("jingle%1").arg(i), 3, 1500 + 50 * i, true)) return false;
        m_jingles.push_back(t);
    }

    // The library: a fresh SQLite database with every track, in rollback-journal mode so that a writer's
    // lock keeps readers out (as a library on a shared disk without WAL would).
    const QString dbFile = m_folder + QStringLiteral("/db/library.sqlite");
    QFile::remove(dbFile);
    try {
        LibraryDatabase db(m_folder);
        for (auto* list : {&m_songs, &m_spots, &m_jingles})
            for (Track& t : *list) {
                LibraryRow row;
                row.Title = t.title;
                row.Artist = t.artist;
                row.Kind = QStringLiteral("Pop");
                row.End = t.ms;
                row.Filename = t.file;
                t.key = db.append(row);
            }
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "veltra-soak: %s\n", e.what());
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("soak-setup"));
        db.setDatabaseName(dbFile);
        if (!db.open()) return false;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"))) return false;
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("soak-setup"));

    // Five zones a day of seven songs each, two of them WAV.
    std::vector<int> mp3s, wavs;
    for (int i = 0; i < int(m_songs.size()); ++i)
        (m_songs[size_t(i)].wav ? wavs : mp3s).push_back(i);
    for (size_t z = 0; z < m_zoneSongs.size(); ++z) {
        for (int j = 0; j < 5; ++j)
            m_zoneSongs[z].append(mp3s.empty() ? wavs[(z * 5 + size_t(j)) % wavs.size()]
                                               : mp3s[(z * 5 + size_t(j)) % mp3s.size()]);
        for (int j = 0; j < 2; ++j)
            m_zoneSongs[z].append(wavs[(z * 2 + size_t(j)) % wavs.size()]);
    }
    return true;
}

void Soak::writeDayFiles(const QDate& date) {
    const auto record = [](const Track& t, int minuteOfDay, quint8 next) {
        ScheduleRecord r;
        r.key = t.key;
        r.zone = minuteOfDay / 1440.0;
        r.next = next;
        r.file = t.file;
        r.end = t.ms;
        r.line = displayLine(t.title, t.artist, QStringLiteral("Pop"));
        return r;
    };
    QList<ScheduleRecord> music, spots;
    for (size_t z = 0; z < m_zoneSongs.size(); ++z)
        for (int i : m_zoneSongs[z])
            music.append(record(m_songs[size_t(i)], kZoneMinutes[z], quint8(i % 3 == 0 ? 1 : 0)));
    for (int minute = 0; minute < 1440; minute += 15) {
        Break b;
        const int n = std::uniform_int_distribution<int>(2, 4)(m_rng);
        for (int i = 0; i < n; ++i) {
            const Track& t = m_spots[std::uniform_int_distribution<size_t>(0, m_spots.size() - 1)(m_rng)];
            spots.append(record(t, minute, 0));
            b.keys.append(t.key);
        }
        m_breaks[date.toJulianDay() * 1440 + minute] = b;
    }
    writeDayFile(m_installation->dayFilePath(date, DayKind::Music), music);
    writeDayFile(m_installation->dayFilePath(date, DayKind::Commercials), spots);
}

int Soak::zoneAt(qint64 msOfDay) const {
    int zone = 0;
    for (size_t z = 0; z < kZoneMinutes.size(); ++z)
        if (msOfDay >= qint64(kZoneMinutes[z]) * 60'000) zone = int(z);
    return zone;
}

void Soak::planFaults() {
    // Every kind once a day, each at its own random moment between 00:30 and 23:30 of elapsed time; in a
    // run shorter than a day, once in the run, away from its first and last 48th as well.
    const qint64 period = std::min(kMsPerDay, m_o.lengthMs());
    for (qint64 from = 0; from + period <= m_o.lengthMs(); from += period)
        for (int k = 0; k < kFaultKinds; ++k) {
            const qint64 at =
                from + std::uniform_int_distribution<qint64>(period / 48, period - period / 48)(m_rng);
            m_plan.push_back({at, FaultKind(k)});
        }
    std::sort(m_plan.begin(), m_plan.end(),
              [](const PlannedFault& a, const PlannedFault& b) { return a.atElapsedMs < b.atElapsedMs; });
}

void Soak::restoreFile(const FileFault& f) {
    QFile::remove(f.file);
    if (!QFile::rename(f.saved, f.file))
        std::fprintf(stderr, "veltra-soak: cannot put back %s\n", qPrintable(f.file));
}

bool Soak::fileFault(FaultKind kind, const LocalTime& now) {
    // The song queued next in the music window when it fits (WAV for the header faults), else a song of
    // the zone on the air now; never a file another fault holds.
    const bool needWav = kind == FaultKind::SevenHertz || kind == FaultKind::BadFmt;
    const MusicWindow& window = m_station->engine().music();
    const QString queued = window.index < window.count ? window.slot[size_t(window.index)].file : QString();
    QList<int> candidates;
    for (int i : m_zoneSongs[size_t(zoneAt(now.msOfDay))]) {
        const Track& t = m_songs[size_t(i)];
        const bool held = std::any_of(m_fileFaults.begin(), m_fileFaults.end(),
                                      [&t](const FileFault& f) { return f.file == t.file; });
        if (held || (needWav && !t.wav)) continue;
        if (t.file == queued) {
            candidates = {i};
            break;
        }
        candidates.append(i);
    }
    if (candidates.isEmpty()) return false;
    const Track& t = m_songs[size_t(
        candidates[std::uniform_int_distribution<qsizetype>(0, candidates.size() - 1)(m_rng)])];
    FileFault f{t.file, t.file + QStringLiteral(".saved"), m_elapsed + 45 * 60'000, kind, t.key};
    if (kind == FaultKind::Missing) {
        if (!QFile::rename(f.file, f.saved)) return false;
    } else {
        if (!QFile::copy(f.file, f.saved)) return false;
        QFile file(f.file);
        if (!file.open(QIODevice::ReadWrite)) return false;
        if (kind == FaultKind::CutShort) {
            file.resize(file.size() * 3 / 10);
        } else if (kind == FaultKind::Garbage) {
            QByteArray junk(64 * 1024, 0);
            for (char& c : junk)
                c = char(m_rng());
            file.write(junk);
            file.resize(junk.size());
        } else {
            QByteArray head = file.read(256);
            const qint64 fmt = chunkOffset(head, "fmt ");
            if (fmt < 0) return false;
            if (kind == FaultKind::SevenHertz) {
                put32(head, fmt + 12, 7);  // sample rate
                put32(head, fmt + 16, 14); // bytes per second
            } else {
                head[fmt + 8] = char(0xFF); // format tag 0xFFFF, no channels, a chunk of 3 bytes
                head[fmt + 9] = char(0xFF);
                head[fmt + 10] = 0;
                head[fmt + 11] = 0;
                put32(head, fmt + 4, 3);
            }
            file.seek(0);
            file.write(head);
        }
    }
    event(now, QStringLiteral("fault: %1: %2%3")
                   .arg(QString::fromLatin1(faultName(kind)), t.file,
                        t.file == queued ? QStringLiteral(" (queued next)") : QString()));
    m_fileFaults.push_back(f);
    return true;
}

void Soak::lockLibrary() {
    if (m_libraryHolder.joinable()) m_libraryHolder.join();
    const QString dbFile = m_folder + QStringLiteral("/db/library.sqlite");
    m_holderEnds = false;
    m_libraryHolder = std::thread([this, dbFile] {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("soak-holder"));
            db.setDatabaseName(dbFile);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("BEGIN EXCLUSIVE")) &&
                    q.exec(QStringLiteral("UPDATE record SET \"Year\" = \"Year\""))) {
                    std::unique_lock<std::mutex> lock(m_holderMutex);
                    m_holderWake.wait_for(lock, std::chrono::seconds(15), [this] { return m_holderEnds; });
                    q.exec(QStringLiteral("ROLLBACK"));
                } else {
                    std::fprintf(stderr, "veltra-soak: the library could not be locked\n");
                }
                q.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("soak-holder"));
    });
}

void Soak::startFault(FaultKind kind, const LocalTime& now) {
    switch (kind) {
    case FaultKind::Missing:
    case FaultKind::CutShort:
    case FaultKind::Garbage:
    case FaultKind::SevenHertz:
    case FaultKind::BadFmt:
        if (!fileFault(kind, now)) return;
        break;
    case FaultKind::RemovedWhileQueued:
        m_removeQueued = true; // at the next break's first commercial
        event(now,
              QStringLiteral("fault armed: %1 at the next break").arg(QString::fromLatin1(faultName(kind))));
        break;
    case FaultKind::OutputLost:
        if (m_outputBackAt >= 0) return;
        m_station->output().setLost(true);
        m_outputGone = true;
        m_outputBackAt = m_elapsed + 30'000;
        event(now, QStringLiteral("fault: %1").arg(QString::fromLatin1(faultName(kind))));
        break;
    case FaultKind::LibraryLocked:
        lockLibrary();
        event(now, QStringLiteral("fault: %1").arg(QString::fromLatin1(faultName(kind))));
        break;
    case FaultKind::LogFolderUnusable:
        if (m_logBlocked) return;
        // The folder moved away and a file in its place: every write of the log fails as on a full disk.
        if (!QDir().rename(m_logFolder, m_logFolder + QStringLiteral(".away"))) return;
        {
            QFile f(m_logFolder);
            if (f.open(QIODevice::WriteOnly)) f.write("not a folder\n");
        }
        m_logBlocked.emplace();
        m_logBlocked->start();
        event(now, QStringLiteral("fault: %1").arg(QString::fromLatin1(faultName(kind))));
        break;
    }
    ++m_faultCounts[kind];
}

void Soak::undoDueFaults(bool all) {
    const LocalTime now = m_station->clock().now();
    for (auto it = m_fileFaults.begin(); it != m_fileFaults.end();) {
        if (all || m_elapsed >= it->untilElapsedMs) {
            restoreFile(*it);
            ++m_fileFaultsDone;
            if (it->reachedAir) ++m_fileFaultsOnAir;
            if (!all)
                event(now, QStringLiteral("undone: %1 (%2)")
                               .arg(QString::fromLatin1(faultName(it->kind)),
                                    QString::fromLatin1(it->reachedAir ? "it reached the air"
                                                                       : "it never came to the air")));
            it = m_fileFaults.erase(it);
        } else {
            ++it;
        }
    }
    if (m_outputBackAt >= 0 && (all || m_elapsed >= m_outputBackAt)) {
        m_station->output().setLost(false);
        m_outputBackAt = -1;
        if (!all) event(now, QStringLiteral("undone: the sound output is back"));
    }
    if (m_logBlocked && (all || m_logBlocked->elapsed() >= 60'000)) {
        QFile::remove(m_logFolder);
        if (!QDir().rename(m_logFolder + QStringLiteral(".away"), m_logFolder))
            std::fprintf(stderr, "veltra-soak: cannot put back %s\n", qPrintable(m_logFolder));
        m_logBlocked.reset();
        if (!all) event(now, QStringLiteral("undone: the play log's folder is back"));
    }
    if (all && m_libraryHolder.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_holderMutex);
            m_holderEnds = true;
        }
        m_holderWake.notify_all();
        m_libraryHolder.join();
    }
}

void Soak::clockJumps(const LocalTime& now) {
    // Summer time and its end on alternate dates, and the same across midnight: 02:00 -> 03:00 and
    // 23:50 -> 00:50 of the next date on even dates, 03:00 -> 02:00 and 00:55 -> 23:55 of the date before
    // on odd dates (counted from the first date; each jump once per date).
    const qint64 day = m_first.daysTo(now.date);
    const auto jump = [&](int id, qint64 atMs, qint64 deltaMs, const char* what) {
        const qint64 key = now.date.toJulianDay() * 8 + id;
        if (m_jumpsDone.count(key) || now.msOfDay < atMs || now.msOfDay >= atMs + 5 * 60'000) return;
        m_jumpsDone.insert(key);
        const QDateTime to = now.toDateTime().addMSecs(deltaMs);
        event(now, QStringLiteral("fault: the clock is set %1 to %2")
                       .arg(QString::fromLatin1(what), to.toString(Qt::ISODate)));
        m_station->jumpTo(to);
    };
    if ((day % 2 + 2) % 2 == 0) {
        jump(0, 2 * 3'600'000, 3'600'000, "forward an hour");
        jump(1, 23 * 3'600'000 + 50 * 60'000, 3'600'000, "forward an hour across midnight");
    } else {
        jump(2, 3 * 3'600'000, -3'600'000, "back an hour");
        jump(3, 55 * 60'000, -3'600'000, "back an hour across midnight");
    }
}

void Soak::measure(const LocalTime& stepStart) {
    std::vector<int16_t>& audio = m_station->captured();
    const size_t frames = audio.size() / 2;
    for (size_t at = 0; at + kBlockFrames <= frames; at += kBlockFrames) {
        int64_t sum = 0; // exact: a block's squares stay far below 2^63
        for (size_t i = at * 2; i < (at + kBlockFrames) * 2; ++i)
            sum += int32_t(audio[i]) * int32_t(audio[i]);
        const bool silent = std::sqrt(double(sum) / (kBlockFrames * 2)) < kSilenceLevel;
        const qint64 ms = stepStart.msOfDay + qint64(at) * 1000 / audio::kSampleRate;
        const bool musicDue = !(ms >= kMusicOffFrom && ms < kMusicOffUntil) && !m_outputGone;
        if (silent && musicDue) {
            if (m_silentBlocks == 0) m_silenceStart = {stepStart.date, ms};
            ++m_silentBlocks;
            continue;
        }
        if (m_silentBlocks > 0) {
            const double seconds = double(m_silentBlocks * kBlockFrames) / audio::kSampleRate;
            if (seconds > m_longestSilence) {
                m_longestSilence = seconds;
                m_longestSilenceAt = m_silenceStart;
            }
            if (seconds > kLongestSilenceGoal) {
                ++m_longSilences;
                event(m_silenceStart,
                      QStringLiteral("SILENCE of %1 s while music is due").arg(seconds, 0, 'f', 1));
            }
            m_silentBlocks = 0;
        }
    }
    audio.clear();
}

int Soak::run() {
    if (!prepare()) {
        std::fprintf(stderr, "veltra-soak: the station could not be made in %s\n", qPrintable(m_folder));
        return 2;
    }
    m_first = QDate(2027, 3, 1);
    for (int d = -1; d <= m_o.days + 1; ++d)
        writeDayFiles(m_first.addDays(d));
    planFaults();

    PlayoutSettings settings;
    settings.AllA = true;
    settings.autoJingle[0] = {true, QStringLiteral("10")};
    settings.autoJingle[1] = {true, QStringLiteral("50")};
    settings.FROMtr = QStringLiteral("0");
    settings.TOtr = QStringLiteral("9");
    settings.timer[0].off = true;
    settings.timer[0].offHour = QStringLiteral("12");
    settings.timer[0].offMinute = QStringLiteral("00");
    settings.timer[0].on = true;
    settings.timer[0].onHour = QStringLiteral("12");
    settings.timer[0].onMinute = QStringLiteral("05");

    m_station = std::make_unique<VirtualStation>(*m_installation, QDateTime(m_first, QTime(0, 0)),
                                                 libraryLookup(LibraryLocation::forInstallation(m_folder)),
                                                 m_historyPath);
    Engine& engine = m_station->engine();
    engine.settings = settings;
    engine.setBUFFS();
    m_starts.reserve(size_t(m_o.days + 1) * 1500);
    engine.onStart = [this](const Engine::Start& st) {
        m_starts.push_back({st.at.date.toJulianDay(), st.at.msOfDay, st.kind, st.key});
        for (FileFault& f : m_fileFaults)
            if (f.key == st.key && !f.reachedAir) {
                f.reachedAir = true;
                event(st.at, QStringLiteral("on air while broken: %1").arg(f.file));
            }
        if (st.kind < 3) ++m_kindCounts[st.kind];
        if (st.kind != kCommercial || st.at.minute() % 15 != 0) return;
        const qint64 minuteKey = st.at.date.toJulianDay() * 1440 + st.at.msOfDay / 60'000;
        m_breaksPlayed.insert(minuteKey);
        // The break's first commercial has started: the next one of the break waits in the window.
        const auto b = m_breaks.find(minuteKey);
        if (m_removeQueued && b != m_breaks.end() && b->second.keys.size() > 1 &&
            b->second.keys[0] == st.key) {
            for (const Track& t : m_spots)
                if (t.key == b->second.keys[1] && !QFile::exists(t.file + QStringLiteral(".saved"))) {
                    if (!QFile::rename(t.file, t.file + QStringLiteral(".saved"))) break;
                    m_fileFaults.push_back({t.file, t.file + QStringLiteral(".saved"),
                                            m_elapsed + 10 * 60'000, FaultKind::RemovedWhileQueued, t.key});
                    event(st.at,
                          QStringLiteral("fault: %1: %2")
                              .arg(QString::fromLatin1(faultName(FaultKind::RemovedWhileQueued)), t.file));
                    m_removeQueued = false;
                    break;
                }
        }
    };
    engine.onError = [this](const QString& text) {
        ++m_errors;
        for (FileFault& f : m_fileFaults)
            if (text.contains(f.file)) f.reachedAir = true;
        event(m_station->clock().now(), QStringLiteral("error: ") + text);
    };
    engine.onProtection = [this](const Engine::Protection& p) {
        if (p.kind == Engine::Protection::AirBack) {
            event(p.at, QStringLiteral("back: ") + p.text);
            return;
        }
        ++(p.kind == Engine::Protection::Alarm ? m_alarms : m_warnings);
        event(p.at,
              QString::fromLatin1(p.kind == Engine::Protection::Alarm ? "ALARM: " : "warning: ") + p.text);
    };
    m_station->captureAudio(true);
    engine.FormActivate();
    engine::JingleList jingles;
    for (size_t k = 0; k < 10; ++k)
        jingles[k] = {m_jingles[k].key, m_jingles[k].title, 0, m_jingles[k].ms, m_jingles[k].file};
    engine.setJingleList(jingles);

    QElapsedTimer wall;
    wall.start();
    qint64 rssDay1 = 0, rssLast = 0;
    qint64 startsBefore = 0, errorsBefore = 0;
    size_t breaksBefore = 0;
    const qint64 total = m_o.lengthMs();
    std::printf("%-4s %-10s %7s %8s %7s %10s %11s\n", "day", "date", "starts", "breaks", "errors",
                "silence s", "resident KB");
    while (m_elapsed < total) {
        undoDueFaults(false);
        LocalTime now = m_station->clock().now();
        while (m_nextFault < m_plan.size() && m_plan[m_nextFault].atElapsedMs <= m_elapsed)
            startFault(m_plan[m_nextFault++].kind, now);
        clockJumps(now);
        now = m_station->clock().now();
        const qint64 minute = now.msOfDay / 60'000;
        if (minute % 15 == 0) m_breakMinutes.insert(now.date.toJulianDay() * 1440 + minute);

        m_outputGone = m_outputBackAt >= 0 && !m_o.countLostOutput;
        m_station->run(kStepMs);
        m_elapsed += kStepMs;
        measure(now);

        if (m_elapsed % kMsPerDay == 0) {
            const qint64 day = m_elapsed / kMsPerDay;
            rssLast = residentKb();
            if (day == 1) rssDay1 = rssLast;
            std::printf("%-4lld %-10s %7lld %8zu %7lld %10.1f %11lld   (%.0f s)\n", day,
                        qPrintable(m_station->clock().now().date.addDays(-1).toString(Qt::ISODate)),
                        qint64(m_starts.size()) - startsBefore, m_breaksPlayed.size() - breaksBefore,
                        m_errors - errorsBefore, m_longestSilence, rssLast, double(wall.elapsed()) / 1000.0);
            std::fflush(stdout);
            startsBefore = qint64(m_starts.size());
            errorsBefore = m_errors;
            breaksBefore = m_breaksPlayed.size();
        }
    }
    measure(m_station->clock().now()); // ends a silence still running
    undoDueFaults(true);

    // The play log against the starts.
    const qint64 unwritten = engine.flushPlayLog(std::chrono::seconds(120));
    const auto log = readHistoryFile(m_historyPath);
    qint64 records = 0, errorRecords = 0, mismatches = 0;
    if (log) {
        records = log->records.size();
        for (qsizetype i = 0; i < log->records.size(); ++i) {
            const HistoryRecord& r = log->records[i];
            if (r.Title == kHistoryErrorTitle) ++errorRecords;
            if (size_t(i) >= m_starts.size() || r.Aa != m_starts[size_t(i)].key ||
                r.msOfDay() != m_starts[size_t(i)].ms)
                ++mismatches;
        }
    }

    qint64 breaksInMinute = 0;
    for (qint64 m : m_breakMinutes)
        breaksInMinute += m_breaksPlayed.count(m) ? 1 : 0;
    int faults = 0;
    for (const auto& [k, n] : m_faultCounts)
        faults += n;

    const bool silenceOk = m_longestSilence <= kLongestSilenceGoal;
    const bool logOk = unwritten == 0 && records == qint64(m_starts.size()) && mismatches == 0;
#if defined(__SANITIZE_ADDRESS__)
    const bool memoryOk =
        true; // freed memory waits in the sanitizer's quarantine: resident size says nothing
#else
    const bool memoryOk = total < 2 * kMsPerDay || rssLast - rssDay1 < kMemoryGrowthGoalKb;
#endif
    const auto verdict = [](bool ok) { return ok ? "ok" : "GOAL NOT MET"; };
    const int length = m_o.hours > 0 ? m_o.hours : m_o.days;
    const char* unit = m_o.hours > 0 ? "hours" : "days";
    std::printf("\nSoak of %d %s from %s, seed %llu, %d faults injected (%.0f s of wall clock)\n", length,
                unit, qPrintable(m_first.toString(Qt::ISODate)), static_cast<unsigned long long>(m_o.seed),
                faults, double(wall.elapsed()) / 1000.0);
    for (const auto& [k, n] : m_faultCounts)
        std::printf("  %-52s %d\n", faultName(k), n);
    std::printf("  %-52s %d\n", "clock set forward/back an hour (night, midnight)", int(m_jumpsDone.size()));
    std::printf("| measure | value | goal |\n|---|---|---|\n");
    std::printf("| %s | %d | |\n", unit, length);
    std::printf("| crashes | 0 | 0 |\n");
    std::printf("| starts (songs, commercials, jingles) | %zu (%lld, %lld, %lld) | |\n", m_starts.size(),
                m_kindCounts[0], m_kindCounts[1], m_kindCounts[2]);
    std::printf("| breaks played in their minute | %lld of %zu | |\n", breaksInMinute, m_breakMinutes.size());
    std::printf("| longest silence while music is due | %.2f s at %s | <= %.0f s: %s |\n", m_longestSilence,
                m_longestSilence > 0 ? qPrintable(stamp(m_longestSilenceAt)) : "-", kLongestSilenceGoal,
                verdict(silenceOk));
    std::printf("| silences over %.0f s | %d | |\n", kLongestSilenceGoal, m_longSilences);
    std::printf("| audio-file faults that reached the air (started or reported) | %d of %d | |\n",
                m_fileFaultsOnAir, m_fileFaultsDone);
    std::printf("| protection warnings / alarms | %lld / %lld | |\n", m_warnings, m_alarms);
    std::printf("| errors reported to the operator | %lld | |\n", m_errors);
    std::printf(
        "| play-log records / starts (after flush) | %lld / %zu, %lld out of order, %lld not written, "
        "%lld \"***ERROR***\" | all: %s |\n",
        records, m_starts.size(), mismatches, unwritten, errorRecords, verdict(logOk));
    std::printf(
        "| resident memory after day 1 / last day | %lld KB / %lld KB | flat (< %lld KB more): %s |\n",
        rssDay1, rssLast, kMemoryGrowthGoalKb, verdict(memoryOk));
    const bool ok = silenceOk && logOk && memoryOk;
    std::printf("%s\n", ok ? "RESULT: goal met" : "RESULT: GOAL NOT MET");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QStringLiteral("--days") && hasValue)
            o.days = args[++i].toInt(&ok);
        else if (a == QStringLiteral("--hours") && hasValue)
            o.hours = args[++i].toInt(&ok);
        else if (a == QStringLiteral("--seed") && hasValue)
            o.seed = args[++i].toULongLong(&ok);
        else if (a == QStringLiteral("--folder") && hasValue)
            o.folder = args[++i];
        else if (a == QStringLiteral("--count-lost-output"))
            o.countLostOutput = true;
        else if (a == QStringLiteral("--wav-only"))
            o.mp3 = false;
        else
            ok = false;
        if (!ok || o.days < 1 || o.hours < 0) {
            std::fprintf(stderr, "usage: veltra-soak [--days N (30) | --hours H] [--seed S (1)] "
                                 "[--folder DIR (a temporary one)] [--wav-only] [--count-lost-output]\n");
            return 2;
        }
    }
    if (o.hours > 0) o.days = (o.hours + 23) / 24;
    return Soak(o).run();
}
