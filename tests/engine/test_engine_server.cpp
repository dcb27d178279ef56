// The engine on the real sound server and the wall clock: the server goes away under a playing song and
// comes back; playout neither stops nor blocks, and the station is heard again.
#include "audio/outputbackend.h"
#include "playout/engine/randomsource.h"
#include "station.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

// Host whose waits put the calling thread to sleep for real, so any wait the engine asks for takes
// wall time.
class SleepingHost final : public Host {
  public:
    void wait(qint64 ms) override { QThread::msleep(ulong(ms)); }
};

class NoLive final : public LiveVolume {
  public:
    // Live volume that always reads 0 and ignores every change.
    int volume(int) override { return 0; }
    void setVolume(int, int) override {}
};

// Runs pactl with the given arguments; true only if it finishes within 10 s and exits with 0, so a
// failed start or a timeout gives false.
bool pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace

TEST(EngineServer, RidesThroughTheSoundServerGoingAwayAndComingBack) {
    Station s;
    for (int k = 1; k <= 3; ++k)
        s.track(k, 4, 300 + 100 * k);
    const QDate today = QDate::currentDate();
    QList<ScheduleRecord> zone;
    for (int k = 1; k <= 3; ++k)
        zone.append(s.record(k, 0, 0));
    s.dayFile(today, DayKind::Music, zone);
    // Tomorrow's day file too, so the zone still has songs if the run crosses midnight.
    s.dayFile(today.addDays(1), DayKind::Music, zone);

    SystemClock clock;
    ClockSeededRandom random;
    NoLive live;
    SleepingHost host;
    // The system clock and the PortAudio backend put this engine on the real sound server in real
    // time.
    Engine e(s.installation(), clock, random, audio::makePortAudioBackend(), live, host, s.library(),
             s.historyPath());
    e.settings.mixi = QStringLiteral("1");
    e.settings.BUFsize = 4096;
    e.settings.BUFnum = 4;
    e.setBUFFS();
    int starts = 0;
    e.onStart = [&starts](const Engine::Start&) { ++starts; };
    e.FormActivate();

    qint64 longestTick = 0;
    // Ticks the engine about every 50 ms for `ms` of wall time; longestTick is never reset, so it
    // holds the slowest tick of all phases so far.
    const auto runFor = [&](qint64 ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QElapsedTimer tick;
            tick.start();
            e.xronosTimer();
            longestTick = std::max(longestTick, tick.elapsed());
            QThread::msleep(50);
        }
    };
    runFor(2500);
    ASSERT_EQ(e.gen().state(), audio::OutputState::Playing) << e.gen().lastError();
    ASSERT_GE(starts, 1);

    // Asks the running sound server to exit while the song plays.
    ASSERT_TRUE(pactl({QStringLiteral("exit")}));
    runFor(3000);
    EXPECT_NE(e.gen().state(), audio::OutputState::Playing);
    EXPECT_LT(longestTick, 1000) << "a tick blocked on the lost server";

    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    QProcess restart;
    restart.start(QStringLiteral(VELTRA_TEST_SOURCE_DIR "/fixtures/pulse-start.sh"),
                  {QString::fromUtf8(dir)});
    ASSERT_TRUE(restart.waitForFinished(20000) && restart.exitCode() == 0);
    // Starts counted so far, so that any later start shows songs resumed after the restart.
    const int before = starts;
    runFor(9000);
    EXPECT_EQ(e.gen().state(), audio::OutputState::Playing) << "the station is heard again";
    EXPECT_GT(starts, before) << "songs go on after the server came back";
    EXPECT_LT(longestTick, 1000);
}
