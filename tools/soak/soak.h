// veltra-soak's parts: the options, the generated station's tracks, the faults it injects and the soak
// itself (tools/veltra-soak.cpp: the run and the measure; station.cpp: the generated station; faults.cpp:
// the faults; tones.cpp: the tone files).
#pragma once

#include "common/daycount.h"
#include "common/installation.h"
#include "playout/engine/virtualstation.h"

#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace veltra::soak {

using namespace veltra::engine;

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

qint64 residentKb();

QString stamp(const LocalTime& t);

void event(const LocalTime& t, const QString& text);

// A mono 16-bit WAV of a tone with a slow tremolo (a song that is never silent: about -16 dBFS at least).
// The tone and the tremolo are phasors turned by one sample's angle each (a sine per sample would be most
// of the making of a station), put back on the unit circle after every block.
bool writeToneWav(const QString& path, double seconds, double freq);

// The same as a 32 kbit/s MP3 through lame, with its quickest encoding (a tone needs no better) and no
// replay gain analysis; false when lame is missing or fails.
bool writeToneMp3(const QString& path, double seconds, double freq);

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

const char* faultName(FaultKind k);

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

} // namespace veltra::soak
