// The on-air engine of playout: the 50 ms tick (commercials step, music step, minute step, second step),
// the music and commercials windows, the crossfades and fades, the live-input relay, the jingles, the
// music program timer and the play history.
//
// The engine is a function of its inputs: time only from the injected Clock, chance only from the
// injected RandomSource, sound only through the audio layer's output device handed to it, the live input
// through a LiveVolume, and every wait (the live fades, the drain of an engine reset) through the Host,
// so that a virtual clock runs it deterministically. A wait never runs a tick inside it.
//
// Widgets read the state below (the lists, marks, LEDs, clock and countdown, the banner) and forward the
// operator's commands to the methods; no playout rule lives in a widget.
//
// Thread: one thread (the GUI thread of playout, or the rehearsal's thread) calls everything. The play
// log writes on a thread of its own; its reports reach onError on the engine's thread, at the next tick.
#pragma once

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"
#include "common/history.h"
#include "common/installation.h"
#include "common/playlog.h"
#include "common/schedule.h"
#include "playout/engine/clock.h"
#include "playout/engine/duecheck.h"
#include "playout/engine/loudnessahead.h"
#include "playout/engine/musicwindow.h"
#include "playout/engine/programwatch.h"
#include "playout/engine/randomsource.h"
#include "playout/engine/refusedfiles.h"
#include "playout/engine/settings.h"
#include "playout/engine/spotwindow.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace veltra {
class LibraryCursor;
}

namespace veltra::engine {

// The sound card's mixer as far as the live relay needs it: volume 0...65535 of a connection; every
// failure reads 0 and makes a set do nothing.
class LiveVolume {
  public:
    virtual ~LiveVolume() = default;
    virtual int volume(int connection) = 0;
    virtual void setVolume(int connection, int value) = 0;
};

// What the engine asks of the program around it.
class Host {
  public:
    virtual ~Host() = default;
    // Lets ms pass while the operator's input is still handled (on air), or advances virtual time and
    // renders its audio (rehearsal, tests). Never runs a tick.
    virtual void wait(qint64 ms) = 0;
    // The hourglass cursor on and off.
    virtual void busy(bool) {}
};

// One slot of the current producer's jingle list, resolved against the library.
struct JingleSlot {
    std::optional<qint32> key; // K0...K9; empty: no track
    QString title;
    qint32 start = 0;
    qint32 end = 0;
    QString filename;
};
using JingleList = std::array<JingleSlot, 10>;

// The list that is marked red: 0 none, 1 library grid, 2 editor list, 3 music list, 4 commercials list.
enum Mark : int { kMarkNone = 0, kMarkLibrary = 1, kMarkEditor = 2, kMarkMB = 3, kMarkSB = 4 };

// A library row as the browser hands it to a play in library mode.
struct LibraryTrack {
    QString Filename;
    qint32 Start = 0;
    qint32 End = 0;
    qint32 Aa = 0;
};

class Engine {
  public:
    // Plays are logged to historyPath by a play log of the engine's own (common/playlog.h): `library`
    // makes its look-up on the log's thread, so the tick never waits on the library or the disk.
    Engine(Installation installation, Clock& clock, RandomSource& random,
           std::unique_ptr<audio::OutputBackend> output, LiveVolume& live, Host& host,
           LibraryLookupFactory library, QString historyPath);
    // The same with a look-up that any thread may call (one that holds no database connection).
    Engine(Installation installation, Clock& clock, RandomSource& random,
           std::unique_ptr<audio::OutputBackend> output, LiveVolume& live, Host& host, LibraryLookup library,
           QString historyPath);
    // Closes the play log if closePlayLog() has not: a bounded wait for the plays not yet written, and a
    // line on stderr when some are lost (onError may no longer have anyone to tell).
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- settings (held by the window's controls on air) ----
    PlayoutSettings settings;
    // setBUFFS: hands buffer size, number of buffers and device to the output.
    void setBUFFS();

    // ---- start-up and the tick ----
    void FormActivate(); // the activation steps: loads, flags, tick on
    void xronosTimer();  // one 50 ms tick
    void SPOTroot();
    void MUSICroot();
    void EveryMINARRAY();
    void ABOUTremain();
    void SETenv(bool on) { m_tickEnabled = on; }
    bool tickEnabled() const { return m_tickEnabled; }
    bool inTick() const { return m_inTick; }
    // Reloads today's day arrays of one kind from its day file when the file changed (LOADMarray /
    // LOADSarray), and brings the music or commercials window up to date with it: the program editor calls
    // it after each change, so that its edit of today's program reaches the air at once. A file removed on
    // purpose empties the arrays; one missing through a fault leaves them as they are. Never call it from
    // inside the tick. Changes made by any other program reach the air through the program watch below.
    void reloadDayArrays(DayKind kind);
    // The watch over today's day files (by default on a thread of its own; a virtual station watches
    // inline so that a rehearsal is reproducible). Every second the engine takes what it found.
    void setProgramWatch(std::unique_ptr<ProgramWatch> watch);

    // ---- music ----
    void MusicPlayer(bool libraryMode, const LibraryTrack* track = nullptr);
    void MusicArrayNo();
    void MUSICload();
    void ANAG();
    void ResetMDATA() { m_music.ResetMDATA(); }
    void MBClick(int row) { m_music.MBClick(row); }
    void SpeedButton7Click(); // mix now (F6)
    void MoffClick();         // music on/off (F8)
    // plClick (F4, the library's play button): the row goes on the air in library mode, unless it has no
    // file, a commercial plays, or a loaded break waits in automatic mode.
    void plClick(const LibraryTrack& track);

    // ---- commercials ----
    void SpotPlayer();
    void SPOTload();
    void ResetSDATA() { m_spots.ResetSDATA(); }
    void MANUALspot() { m_spots.MANUALspot(); } // Space, SBu
    void SBClick(int row) { m_spots.SBClick(row); }
    void sonClick();                                                     // commercials on/off (F12)
    void AUTOplayClick() { settings.MANUALplay = !settings.MANUALplay; } // F11

    // ---- mixing and the live input ----
    int mixVolume(int v);
    void fadei();
    void fadeo();
    void FADEbyNEED(bool spotFade);
    void playDELAY();
    // The engine reset as the operator's new sound-card settings ask for it: waits (through the Host) for
    // the output to play out what it holds, then closes it and unloads the players.
    void resetMIX();
    // The same reset as the tick asks for it (six idle seconds, the end of a break): it never waits. The
    // output is closed once what it holds has played out, unless a track starts before, which keeps the
    // output in use; so music returns at once after a break.
    void scheduleReset();
    bool resetPending() const { return m_resetDue.has_value(); }

    // ---- jingles ----
    void setJingleList(const JingleList& list);
    const JingleList& jingleList() const { return m_jingles; }
    void jingleplay(int slot);
    void keypadJingle(int slot); // jingle key := 96 + slot, then play (keypad 0...9, BuT0...BuT9)
    void CDcontrol();
    void PLAYcd();
    void STOPcdClick();
    void COLORESETbut();
    void setPitch(int position); // MMSlider1, -50...50
    int pitch() const;
    void FROMtrChange(int value);
    void TOtrChange(int value);
    // SetBUT check: an empty string when a track of this length may go into a jingle slot, else the message.
    QString jingleLengthMessage(qint32 start, qint32 end) const;

    // ---- dead-air protection ----
    // Every minute the items due in the next 15 minutes are checked (by default on a thread of the
    // checker's own; a virtual station checks inline so that a rehearsal is reproducible).
    void setDueChecker(std::unique_ptr<DueChecker> checker) { m_dueChecker = std::move(checker); }
    // The tracks of the fallback kind (settings.fallbackKind), read from the library by the program
    // around the engine (the engine reads no database in its tick).
    void setFallbackTracks(QList<LibraryTrack> tracks) { m_fallback = std::move(tracks); }
    // The same from the rows of a walk over the library (the rows of the fallback kind).
    void setFallbackTracks(LibraryCursor rows);
    void lookAhead();       // the minute step's check of what is due
    // The loudness of what is due (see loudnessahead.h): none by default (every item plays as it is); on
    // air a threaded one, on the virtual clock an inline one.
    void setLoudnessAhead(std::unique_ptr<LoudnessAhead> ahead) { m_loudnessAhead = std::move(ahead); }
    // Measurements known before the start (read from the library by the program around the engine).
    void addLoudness(const LoudnessFound& found) { m_loudness.insert(found.key, found); }
    // The gain in dB an item of the library would get now: 0 when loudness is off or it is not measured.
    double itemGainDb(qint32 key, quint8 kind, const QString& file) const;
    // The operator picked a row of the library (it may go on the air with plClick): its loudness is looked
    // for at once, ahead of everything else, so that it starts at its level. Never waits.
    void libraryPicked(const LibraryTrack& track);
    // At the start, how long the activation waits at most for the library's figures of the first items.
    static constexpr std::chrono::milliseconds kStartLoudnessWait{2000};
    void watchAir();        // every tick: the problems found, and silence on the air
    void watchUnderruns();  // every tick: the device running dry again and again
    QString playFallback(); // the next playable song of the zone, else of the fallback kind; its title

    // ---- music program timer ----
    void CHECKonoff();

    // ---- what the window shows ----
    const MusicWindow& music() const { return m_music; }
    const SpotWindow& spots() const { return m_spots; }
    const DayArrays& musicDay() const { return *m_musicDay; }
    const DayArrays& spotDay() const { return *m_spotDay; }
    int MBselected() const { return m_MBselected; }
    int SBselected() const { return m_SBselected; }
    Mark mark() const { return m_mark; }
    int jingleKey() const { return m_jingleKey; } // 96...105, 0 none: the title shown red
    bool jingleTitleRed() const { return m_jingleRed; }
    bool rled() const { return m_rled; }
    bool led() const { return m_led; }
    bool yled() const { return m_yled; }
    bool colonVisible() const { return m_colon; }
    QString todayText() const { return m_todayText; }
    int countdownMinutes() const { return m_mm1; }
    int countdownSeconds() const { return m_SS1; }
    LocalTime now() const { return m_clock.now(); }
    RandomSource& random() const { return m_random; } // the engine's chance, for the program wizard
    bool autoJinglePending() const { return m_autoPending; }
    int idleSeconds() const { return m_idle; }
    qint64 bytesPerSecond() const { return m_bytesPerSecond; }
    QDate rememberedEditorDate() const { return m_editorDate; }
    void setEditorDate(const QDate& d) { m_editorDate = d; } // the editor shows another date

    // The audio objects (for the window's meters and for tests).
    audio::Player& player1() { return *m_player1; }
    audio::Player& player2() { return *m_player2; }
    audio::Player& player() { return *m_player; }
    audio::Player& playerj() { return *m_playerj; }
    audio::Mix& Mix() { return m_mix; }
    audio::WaveOutput& gen() { return *m_gen; }

    // Every start of a track, as it is logged (for the rehearsal's report). Set before FormActivate.
    struct Start {
        LocalTime at;
        quint8 kind;
        qint32 key;
        QString title;
        QString artist = {}; // a song's artist, a commercial's customer; empty when the play has none
        double gainDb = 0;   // the item's gain that brings it to the target of its kind
        qint64 lengthMs = 0; // from its start cue to its end cue as it plays
    };
    std::function<void(const Start&)> onStart;
    // A start whose texts were the program line's, cut short (28 characters of a title, 18 of an artist
    // or a customer), with the library row's whole texts: called on a tick soon after onStart, once the
    // play log's thread has looked the track up. The same moment, kind and key as the start it completes.
    std::function<void(const Start&)> onTexts;
    // The last start of a kind (0 song, 1 commercial, 2 jingle) since the engine began: whoever begins to
    // follow the starts while an item plays learns it here. Empty: none of that kind yet.
    const std::optional<Start>& lastStart(quint8 kind) const { return m_lastStarts[std::min<quint8>(kind, 2)]; }

    // A fault the operator must know of while the air goes on (a step of the tick that failed, plays
    // that could not be logged): one line of text, without the time. The window shows it and keeps it
    // in the installation's error log; the rehearsal prints it. Called on the engine's thread.
    std::function<void(const QString&)> onError;

    // Dead-air protection: a problem found ahead of its time on the air (a warning: an item of the next
    // minutes that will not play), silence on the air (an alarm, with the fallback that was started; when
    // nothing could be played, said once and reminded every kDeadAirReminderMs while it lasts) and the
    // air back after such a silence.
    struct Protection {
        enum Kind { Warning, Alarm, AirBack };
        LocalTime at;
        Kind kind = Warning;
        QString text;
    };
    std::function<void(const Protection&)> onProtection;
    static constexpr qint64 kDeadAirReminderMs = 5 * 60000;
    // The device running dry this many times within a minute is said (at most every kUnderrunReminderMs).
    static constexpr uint64_t kUnderrunsToSay = 5;
    static constexpr qint64 kUnderrunReminderMs = 10 * 60000;

    // ---- the play log ----
    // Waits at most `timeout` until every play so far is written (retrying the kept ones now) and hands
    // the log's reports to onError. Returns the number of plays not in the file yet. Tests call it before
    // they read the file.
    qint64 flushPlayLog(std::chrono::milliseconds timeout = PlayLog::kExitWait);
    // At the end of a run: flushes as above, stops the log, and says through onError how many plays could
    // not be written. Returns that number (0: all are in the file). Later plays are not logged.
    qint64 closePlayLog(std::chrono::milliseconds timeout = PlayLog::kExitWait);

  private:
    void COLORcontrol(Mark m) { m_mark = m; }
    // `artist`: the artist of a song, the customer of a commercial (from the display line); may be empty.
    void log(qint32 key, quint8 kind, const QString& line, const QString& artist = {});
    bool fileExists(const QString& path) const;
    qint64 clockMs() const;
    void reloadDayArrays();
    // Today's programs changed on disk: take the new version (or the removal) and follow it in the windows.
    void followPrograms();
    void takeProgram(DayKind kind, const ProgramRead& read);
    void reportError(const QString& text);
    void runDueReset();
    void closeAndUnload();
    qint64 drainMs() const;
    bool anyInputPlaying();
    // A file that would not play: remembered, and the operator hears of it once.
    void refuseFile(const QString& path, const audio::Player& player, const QString& why = {});
    void deliverPlayLogReports();
    // Loudness: hands the items due to the look-ahead; takes what it found; sets an item's gain on its
    // player before the item starts.
    void submitLoudness(const QList<DueItem>& due);
    void takeLoudness();
    // What is due in the next minutes (the music window's songs, the zones and breaks that begin).
    QList<DueItem> dueItems() const;
    void setItemGain(audio::Player& player, qint32 key, quint8 kind, const QString& file);

    Installation m_installation;
    Clock& m_clock;
    RandomSource& m_random;
    LiveVolume& m_live;
    Host& m_host;
    std::unique_ptr<PlayLog> m_playLog;

    std::unique_ptr<audio::Player> m_player1, m_player2, m_player, m_playerj;
    audio::Mix m_mix;
    std::unique_ptr<audio::WaveOutput> m_gen;

    std::unique_ptr<DayArrays> m_musicDay, m_spotDay;
    // The day file each kind's arrays were last read from, and its identity then (index: 0 music, 1
    // commercials); the date the music and commercials windows were loaded on.
    std::array<QString, 2> m_dayPath;
    std::array<FileIdentity, 2> m_dayIdentity;
    std::unique_ptr<ProgramWatch> m_programWatch;
    QDate m_musicWindowDate, m_spotWindowDate;
    MusicWindow m_music;
    SpotWindow m_spots;
    JingleList m_jingles;

    RefusedFiles m_refused;
    std::unique_ptr<DueChecker> m_dueChecker;
    QSet<QString> m_warned; // problems already reported: file and reason
    QList<LibraryTrack> m_fallback;
    std::unique_ptr<LoudnessAhead> m_loudnessAhead;
    QHash<qint32, LoudnessFound> m_loudness; // by library key
    QList<LoudnessItem> m_loudnessDue;        // the items last handed to the look-ahead
    std::optional<LoudnessItem> m_picked;     // the library row the operator picked last
    double m_startGainDb = 0;                // the gain of the item started last
    qint64 m_startLengthMs = 0;              // and its length
    std::optional<qint64> m_silentSince; // clock ms
    // Dead air that nothing could fill: since when the air is silent, and when it was last said.
    std::optional<qint64> m_deadAirSince;
    qint64 m_deadAirSaid = 0;
    bool m_outputGoneReported = false;
    // The watch over the device running dry: the count at the start of the minute watched, when it began,
    // and when the operator was last told.
    uint64_t m_underrunsAtMinute = 0;
    std::optional<qint64> m_underrunMinuteFrom;
    std::optional<qint64> m_underrunsSaid;
    qint64 m_plays = 0; // starts logged so far
    QString m_lastTitle;
    std::array<std::optional<Start>, 3> m_lastStarts;
    void protect(Protection::Kind kind, const QString& text);
    std::optional<qint64> m_resetDue; // clock ms at which a scheduled reset closes the output

    bool m_tickEnabled = false;
    bool m_inTick = false;
    QString m_currentMinute, m_lastMinute;
    int m_lastSecond = -1;
    int m_idle = 0;
    qint64 m_outputBytes = 0, m_bytesPerSecond = 0;
    int m_jingleKey = 0;
    bool m_autoPending = false;
    int m_cyclic = 0;
    QDate m_editorDate;

    // display state
    int m_MBselected = -1, m_SBselected = -1;
    Mark m_mark = kMarkNone;
    bool m_jingleRed = false;
    bool m_rled = false, m_led = false, m_yled = false, m_colon = true;
    QString m_todayText;
    int m_mm1 = 0, m_SS1 = 0;
};

} // namespace veltra::engine
