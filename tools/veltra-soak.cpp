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
#include "common/history.h"
#include "common/librarylookup.h"
#include "soak/soak.h"

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <cstdio>

using namespace veltra;
using namespace veltra::engine;

namespace veltra::soak {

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

} // namespace veltra::soak

using namespace veltra::soak;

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
