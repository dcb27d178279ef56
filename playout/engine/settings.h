// The settings of playout as held in radio.ini, with their defaults, read at start and written back at
// close key by key in their fixed order (the recorder's sections and anything else in the file stay).
// Texts that the operator's controls show as text (mix seconds, fade lengths, timer times, jingle
// minutes) are kept as text, as the controls hold them.
//
// Thread: any (plain values); the file access through IniFile.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace veltra {
class IniFile;
}

namespace veltra::engine {

struct MusicTimerRow {
    bool on = false, off = false;
    QString onHour = QStringLiteral("00"), onMinute = QStringLiteral("00");
    QString offHour = QStringLiteral("00"), offMinute = QStringLiteral("00");
};

struct AutoJingleTime {
    bool enabled = false;                  // CONn
    QString minute = QStringLiteral("00"); // SpEn
};

struct PlayoutSettings {
    // Mix Settings
    QString mixi = QStringLiteral("5"); // mix lead, seconds
    QString FDel = QStringLiteral("3"); // fade between songs, seconds
    QString GDel = QStringLiteral("2"); // fade before the first commercial, seconds
    int prin = 0;                       // commercials lead, minutes
    // Mixer settings
    int mixtype = 3;  // live input connection
    bool mute = true; // live relay off
    // Program Settings (switches: true = the first button of the pair shown)
    bool Moff = false;       // music disabled
    bool MANUALplay = false; // manual commercials
    bool soff = false;       // commercials disabled
    bool UNDO = true;
    int MAXsong = 15;                    // minutes
    bool MUstop = true;                  // cut the music at commercials time
    QString Shma = QStringLiteral("15"); // longest jingle, seconds
    // Sound Card
    // A new installation's output: 4 buffers of 882 frames (80 ms asked of the device; about 110 ms from a
    // key to the sound server's output, bench/bench_latency). A station's own values in radio.ini stay
    // as they are; only a missing key takes these.
    int BUFsize = 3528;
    int BUFnum = 4;
    int device = 0;
    QString callback = QStringLiteral("Window");
    // Bitmaps
    bool maximized = false;
    QString logo, spotTime, lastSpot; // picture paths; empty: the installation's defaults
    // Music program timer
    std::array<MusicTimerRow, 2> timer;
    // Jingles
    int CDfade = 70;
    bool RAND = true;
    bool AllA = false;
    QString TOtr = QStringLiteral("1");
    QString FROMtr = QStringLiteral("1");
    std::array<AutoJingleTime, 6> autoJingle;
    bool jinglesTab = true;
    // Dead-air protection
    bool silenceDetector = true; // watch the air for silence
    int silenceThreshold = -50;  // dBFS: quieter than this is silence
    int silenceSeconds = 8;      // silence this long raises the alarm and starts a fallback
    QString fallbackKind;        // a library kind to play from when the current zone has nothing playable
    // Loudness: every song, commercial and jingle played at the target of its kind (LUFS), its gain held
    // so that its true peak stays at or below the ceiling (dBTP). The files are never changed.
    bool loudnessEnabled = true;
    double musicTarget = kDefaultLoudnessTarget;
    double commercialsTarget = kDefaultLoudnessTarget;
    double jinglesTarget = kDefaultLoudnessTarget;
    double truePeakCeiling = -1;
    static constexpr double kDefaultLoudnessTarget = -18;
    static constexpr double kLowestTarget = -31, kHighestTarget = -5; // LUFS
    static constexpr double kLowestCeiling = -9, kHighestCeiling = 0; // dBTP

    int mixiSeconds() const { return mixi.toInt(); }
    int FDelSeconds() const { return FDel.toInt(); }
    int GDelSeconds() const { return GDel.toInt(); }
    int fromSlot() const { return FROMtr.toInt(); }
    int toSlot() const { return TOtr.toInt(); }
    // The target of a kind of play (kSong, kCommercial, kJingle of the play history), LUFS.
    double loudnessTarget(quint8 kind) const;
};

// The gain in dB that brings an item measured at `integrated` LUFS with a true peak of `truePeak` dBTP to
// `target` LUFS, lowered as far as needed to keep its true peak at or below `ceiling` dBTP. 0 dB (the file
// as it is) for an item with no sound above the gate (integrated -infinity) or no figure at all (NaN).
double loudnessGainDb(double integrated, double truePeak, double target, double ceiling);

// Reads every key (a missing key or a number that is no number gives the default). `folder` is the
// installation folder, for the default picture paths. A value outside the range its control allows is
// brought into that range, as the control would; `adjusted`, when given, gets one line per such value
// (key, value found, value taken) for the operator.
PlayoutSettings readPlayoutSettings(const IniFile& ini, const QString& folder, QStringList* adjusted = nullptr);
// Writes every key in its order. `cpuType` is the processor's vendor string. Throws IniError naming the
// file when the file cannot be written.
void writePlayoutSettings(IniFile& ini, const PlayoutSettings& s, const QString& cpuType);

} // namespace veltra::engine
