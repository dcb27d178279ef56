// The engine's frame: construction, start-up, the tick with its minute and second steps, the music
// program timer and the play log.
#include "playout/engine/engine.h"

#include "common/daycount.h"
#include "common/text.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <cstdio>
#include <exception>

namespace veltra::engine {

namespace {

QString lostPlaysText(qint64 n, const QString& path) {
    if (n == 1)
        return QStringLiteral("1 play could not be written to the play log %1 and is lost.").arg(path);
    return QStringLiteral("%1 plays could not be written to the play log %2 and are lost.").arg(n).arg(path);
}

} // namespace

Engine::Engine(Installation installation, Clock& clock, RandomSource& random,
               std::unique_ptr<audio::OutputBackend> output, LiveVolume& live, Host& host,
               LibraryLookupFactory library, QString historyPath)
    : m_installation(std::move(installation)), m_clock(clock), m_random(random), m_live(live), m_host(host),
      m_playLog(std::make_unique<PlayLog>(std::move(historyPath), std::move(library))),
      m_player1(std::make_unique<audio::Player>()), m_player2(std::make_unique<audio::Player>()),
      m_player(std::make_unique<audio::Player>()), m_playerj(std::make_unique<audio::Player>()),
      m_gen(std::make_unique<audio::WaveOutput>(std::move(output))),
      m_musicDay(std::make_unique<DayArrays>()), m_spotDay(std::make_unique<DayArrays>()),
      m_programWatch(std::make_unique<ThreadedProgramWatch>()),
      m_dueChecker(std::make_unique<ThreadedDueChecker>()) {
    m_mix.setInput(1, m_player1.get());
    m_mix.setInput(2, m_player2.get());
    m_mix.setInput(3, m_player.get());
    m_mix.setInput(4, m_playerj.get());
    m_gen->setSource(&m_mix);
}

Engine::Engine(Installation installation, Clock& clock, RandomSource& random,
               std::unique_ptr<audio::OutputBackend> output, LiveVolume& live, Host& host,
               LibraryLookup library, QString historyPath)
    : Engine(std::move(installation), clock, random, std::move(output), live, host,
             LibraryLookupFactory([library = std::move(library)] { return library; }),
             std::move(historyPath)) {}

Engine::~Engine() {
    m_gen->close();
    for (audio::Player* p : {m_playerj.get(), m_player.get(), m_player1.get(), m_player2.get()})
        p->unload();
    if (!m_playLog->closed()) {
        const qint64 lost = m_playLog->close(PlayLog::kExitWait);
        if (lost > 0)
            std::fprintf(stderr, "playout: %s\n", qPrintable(lostPlaysText(lost, m_playLog->path())));
    }
}

void Engine::setBUFFS() {
    m_gen->setNumBuffers(settings.BUFnum);
    m_gen->setBufferSize(settings.BUFsize);
    m_gen->setDevice(settings.device);
}

qint64 Engine::clockMs() const {
    const LocalTime t = m_clock.now();
    return qint64(dayCountOfDate(t.date)) * kMsPerDay + t.msOfDay;
}

bool Engine::fileExists(const QString& path) const {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

void Engine::log(qint32 key, quint8 kind, const QString& title, const QString& artist) {
    const LocalTime at = m_clock.now();         // one reading: date and time of the same moment
    m_playLog->add(key, kind, at.toDateTime(), PlayTexts{title, artist}); // looked up and written on the log's thread
    ++m_plays;
    m_lastTitle = title;
    const Start start{at, kind, key, title, artist, m_startGainDb, m_startLengthMs};
    if (kind < m_lastStarts.size()) m_lastStarts[kind] = start;
    if (onStart) onStart(start);
}

void Engine::deliverPlayLogReports() {
    for (const QString& text : m_playLog->takeReports())
        reportError(text);
    for (const PlayLog::Completed& c : m_playLog->takeCompleted()) {
        const LocalTime at{c.at.date(), c.at.time().msecsSinceStartOfDay()};
        if (c.kind < m_lastStarts.size()) {
            std::optional<Start>& last = m_lastStarts[c.kind];
            if (last && last->key == c.key && last->at.toDateTime() == c.at) {
                last->title = c.texts.title;
                last->artist = c.texts.artist;
            }
        }
        if (onTexts) onTexts(Start{at, c.kind, c.key, c.texts.title, c.texts.artist});
    }
}

qint64 Engine::flushPlayLog(std::chrono::milliseconds timeout) {
    const qint64 left = m_playLog->flush(timeout);
    deliverPlayLogReports();
    return left;
}

qint64 Engine::closePlayLog(std::chrono::milliseconds timeout) {
    if (m_playLog->closed()) return 0;
    const qint64 lost = m_playLog->close(timeout);
    deliverPlayLogReports();
    if (lost > 0) reportError(lostPlaysText(lost, m_playLog->path()));
    return lost;
}

void Engine::reportError(const QString& text) {
    if (!onError) return;
    try {
        onError(text);
    } catch (...) {
        // the report itself failed: nothing more can be said, and the air goes on
    }
}

void Engine::refuseFile(const QString& path, const audio::Player& player, const QString& why) {
    if (!m_refused.refuse(path, clockMs())) return;
    QString reason = why;
    if (reason.isEmpty()) reason = QString::fromStdString(player.lastError());
    if (reason.isEmpty()) reason = QStringLiteral("it cannot be played");
    reportError(QStringLiteral("Skipped %1: %2").arg(path, reason));
}

namespace {
std::size_t kindIndex(DayKind kind) {
    return kind == DayKind::Music ? 0 : 1;
}
} // namespace

void Engine::reloadDayArrays() {
    const QDate today = m_clock.now().date;
    bool newDay = false;
    for (const DayKind kind : {DayKind::Commercials, DayKind::Music}) {
        const std::size_t k = kindIndex(kind);
        const QString path = m_installation.dayFilePath(today, kind);
        if (path == m_dayPath[k]) { // the same day: only a change of its file counts
            takeProgram(kind, readProgram(path, m_dayIdentity[k]));
            continue;
        }
        // Another day's file: when it cannot be read, the arrays keep the program they hold (at midnight,
        // the previous day's plays on until the new day has a program).
        newDay = true;
        const ProgramRead read = readProgram(path, FileIdentity{});
        DayArrays& arrays = kind == DayKind::Music ? *m_musicDay : *m_spotDay;
        if (read.what == ProgramRead::What::Loaded) arrays = *read.arrays;
        m_dayPath[k] = path;
        m_dayIdentity[k] = read.what == ProgramRead::What::Loaded ? read.identity : FileIdentity{};
    }
    if (newDay) m_programWatch->watch(m_dayPath[0], m_dayIdentity[0], m_dayPath[1], m_dayIdentity[1]);
}

void Engine::reloadDayArrays(DayKind kind) {
    const std::size_t k = kindIndex(kind);
    const QString path = m_installation.dayFilePath(m_clock.now().date, kind);
    if (path != m_dayPath[k]) { // the day changed under the editor: both kinds, as the minute step does
        reloadDayArrays();
        return;
    }
    takeProgram(kind, readProgram(path, m_dayIdentity[k]));
    m_programWatch->seen(kind, m_dayIdentity[k]);
}

void Engine::setProgramWatch(std::unique_ptr<ProgramWatch> watch) {
    m_programWatch = std::move(watch);
    m_programWatch->watch(m_dayPath[0], m_dayIdentity[0], m_dayPath[1], m_dayIdentity[1]);
}

void Engine::followPrograms() {
    m_programWatch->poll();
    for (const ProgramUpdate& u : m_programWatch->takeUpdates()) {
        const std::size_t k = kindIndex(u.kind);
        if (u.path != m_dayPath[k] || u.read.identity == m_dayIdentity[k]) continue; // old or known already
        takeProgram(u.kind, u.read);
    }
}

void Engine::takeProgram(DayKind kind, const ProgramRead& read) {
    const std::size_t k = kindIndex(kind);
    const QString name = kind == DayKind::Music ? QStringLiteral("music") : QStringLiteral("commercials");
    DayArrays& arrays = kind == DayKind::Music ? *m_musicDay : *m_spotDay;
    switch (read.what) {
    case ProgramRead::What::Unchanged:
        return;
    case ProgramRead::What::Missing:
        m_dayIdentity[k] = read.identity;
        reportError(QStringLiteral("Today's %1 program %2 is missing; the program loaded before plays on.")
                        .arg(name, m_dayPath[k]));
        return;
    case ProgramRead::What::Unreadable:
        m_dayIdentity[k] = read.identity;
        reportError(QStringLiteral("Today's %1 program %2 cannot be read (%3); the program loaded before plays on.")
                        .arg(name, m_dayPath[k], read.why));
        return;
    case ProgramRead::What::Loaded:
        arrays = *read.arrays;
        break;
    case ProgramRead::What::Removed: // deleted on purpose: nothing of it plays any more
        arrays.count = 0;
        break;
    }
    m_dayIdentity[k] = read.identity;
    // The windows follow a program of the day they were loaded on; a window of the day before plays on
    // until the new day's first zone or break.
    const LocalTime now = m_clock.now();
    if (kind == DayKind::Music) {
        if (m_music.loaded() && m_musicWindowDate != now.date) return;
        m_music.follow(arrays, now.msOfDay, m_random, clockMs(), m_MBselected);
        if (m_music.loaded()) m_musicWindowDate = now.date;
    } else if (m_spotWindowDate == now.date) {
        m_spots.follow(arrays, m_SBselected);
    }
}

void Engine::FormActivate() {
    m_jingleKey = 0;
    m_musicDay->count = 0;
    m_spotDay->count = 0;
    m_idle = 0;
    m_editorDate = m_clock.now().date;
    ANAG();
    SETenv(true);
    m_dayPath = {}; // read both files anew
    reloadDayArrays();
    m_spots.manualStart = false;
    m_autoPending = false;
    m_music.restart = false;
    m_spots.waitForSong = false;
    // The loudness of what plays first is looked for at once, not only at the next minute, and its
    // figures in the library are waited for, briefly: a slow or lost library delays the air by
    // kStartLoudnessWait at most, and then what plays first plays as it is.
    if (m_loudnessAhead && settings.loudnessEnabled) {
        submitLoudness(dueItems());
        const QString problem = m_loudnessAhead->awaitLookUp(kStartLoudnessWait);
        takeLoudness();
        if (!problem.isEmpty())
            reportError(QStringLiteral("The loudness of the first items is not known (%1): they play as they are.")
                            .arg(problem));
    }
}

void Engine::xronosTimer() {
    // Never nested: a wait inside a step (a live fade, the drain of a reset) may let the timer fire again.
    if (!m_tickEnabled || m_inTick) return;
    m_inTick = true;
    const auto done = qScopeGuard([this] { m_inTick = false; });
    deliverPlayLogReports(); // what the play log's thread found since the last tick
    // Each step keeps its own failures; one that escapes anyway costs this step of this tick, not the
    // air, and the operator hears of it.
    const auto step = [this](const char* name, auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            reportError(
                QStringLiteral("%1 failed: %2").arg(QLatin1String(name), QString::fromUtf8(e.what())));
        } catch (...) {
            reportError(QStringLiteral("%1 failed").arg(QLatin1String(name)));
        }
    };
    step("reset", [this] { runDueReset(); });
    step("SPOTroot", [this] { SPOTroot(); });
    step("MUSICroot", [this] { MUSICroot(); });
    step("EveryMINARRAY", [this] { EveryMINARRAY(); });
    step("ABOUTremain", [this] { ABOUTremain(); });
    step("watchAir", [this] { watchAir(); });
}

void Engine::EveryMINARRAY() {
    m_currentMinute = clockText(false, m_clock.now().msOfDay);
    if (m_currentMinute == m_lastMinute) return;
    m_lastMinute = clockText(false, m_clock.now().msOfDay);
    if (settings.AllA) CDcontrol();
    const QDate today = m_clock.now().date;
    m_todayText = m_installation.shortDate(today);
    if (today != m_editorDate) reloadDayArrays();
    SPOTload();
    MUSICload();
    lookAhead();
}

void Engine::ABOUTremain() {
    const LocalTime now = m_clock.now();
    if (now.second() == m_lastSecond) return;
    m_lastSecond = now.second();

    if (m_autoPending && (m_mix.isPortOpen(1) || m_mix.isPortOpen(2))) PLAYcd();

    const qint64 bytes = m_gen->bytesPlayed();
    m_bytesPerSecond = bytes - m_outputBytes;
    m_outputBytes = bytes;

    CHECKonoff();
    m_colon = !m_colon;
    followPrograms();

    if (!m_spots.loaded() && !settings.soff && settings.Moff && !settings.MANUALplay)
        fadei();
    else if (!settings.Moff)
        fadeo();

    if (m_gen->state() != audio::OutputState::Playing) {
        // The sound server or the card went away under a playing track: the track stands still where it
        // was. Try the output again every second; when the device is back, the track plays on.
        if (m_gen->deviceLost() &&
            (m_mix.isPlaying(1) || m_mix.isPlaying(2) || m_mix.isPlaying(3) || m_mix.isPlaying(4)))
            playDELAY();
        m_rled = false;
        m_led = !m_led;
        return;
    }
    m_rled = !m_rled;
    m_led = false;

    audio::Player* counted = nullptr;
    if (m_mix.isPlaying(3))
        counted = m_player.get();
    else if (m_mix.isPlaying(4))
        counted = m_playerj.get();
    else if (m_mix.isPlaying(1))
        counted = m_player1.get();
    else if (m_mix.isPlaying(2))
        counted = m_player2.get();

    if (!counted) {
        m_mm1 = 0;
        m_SS1 = 0;
        if (m_idle < 255) ++m_idle;
        if (m_idle > 5) scheduleReset();
        return;
    }
    m_idle = 0;
    const qint64 remaining = std::max<qint64>(0, counted->endPos() - counted->position());
    m_mm1 = int(remaining / 60000 % 60);
    m_SS1 = int(remaining / 1000 % 60);
    const int seconds = m_mm1 * 60 + m_SS1;
    if (m_spots.waitForSong && seconds < settings.mixiSeconds() && !m_playerj->isPlaying())
        m_spots.waitForSong = false;
    if (seconds <= 0) {
        COLORcontrol(m_mark == kMarkMB ? kMarkMB : kMarkNone);
        COLORESETbut();
        m_jingleKey = 0;
    }
}

void Engine::CHECKonoff() {
    const QString now = clockText(false, m_clock.now().msOfDay);
    const auto at = [&now](const QString& h, const QString& m) { return h + QLatin1Char(':') + m == now; };
    const MusicTimerRow& t1 = settings.timer[0];
    const MusicTimerRow& t2 = settings.timer[1];
    if (((t1.on && at(t1.onHour, t1.onMinute)) || (t2.on && at(t2.onHour, t2.onMinute))) && settings.Moff)
        MoffClick();
    if (((t1.off && at(t1.offHour, t1.offMinute)) || (t2.off && at(t2.offHour, t2.offMinute))) &&
        !settings.Moff)
        MoffClick();
}

} // namespace veltra::engine
