// Loudness on the real air: the engine on the wall clock plays into the sound server, a quiet song comes
// out at the target loudness in what the server's monitor captures (measured here with libebur128), and
// the air's loudness meter reads the same air.
#include "audio/airloudness.h"
#include "audio/loudnessmeter.h"
#include "audio/outputbackend.h"
#include "common/library.h"
#include "playout/engine/randomsource.h"
#include "station.h"

#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <ebur128.h>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

class SleepingHost final : public Host {
  public:
    void wait(qint64 ms) override { QThread::msleep(ulong(ms)); }
};

class NoLive final : public LiveVolume {
  public:
    int volume(int) override { return 0; }
    void setVolume(int, int) override {}
};

// A sine on both channels at `lufs` (a full-scale sine on both channels reads 0 LUFS).
audio::test::Signal toneAt(double lufs, double freq) {
    return audio::test::sine(freq, 44100, std::pow(10.0, lufs / 20.0));
}

double integrated(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    ebur128_state* st = ebur128_init(2, 44100, EBUR128_MODE_I);
    from = std::clamp<int64_t>(from, 0, int64_t(s.size() / 2));
    to = std::clamp<int64_t>(to, from, int64_t(s.size() / 2));
    ebur128_add_frames_short(st, s.data() + from * 2, size_t(to - from));
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

} // namespace

TEST(LoudnessOnAir, AQuietSongIsHeardAtTheTarget) {
    Station s;
    // A short first song, then the quiet one, measured in the library beforehand.
    const QString ident = s.folder() + QStringLiteral("/audio/ident.wav");
    const QString quiet = s.folder() + QStringLiteral("/audio/quiet.wav");
    QDir().mkpath(s.folder() + QStringLiteral("/audio"));
    ASSERT_TRUE(audio::test::writeWav16(ident.toStdString(), 44100, 2, 2 * 44100, toneAt(-20, 300)));
    ASSERT_TRUE(audio::test::writeWav16(quiet.toStdString(), 44100, 2, 8 * 44100, toneAt(-30, 997)));
    QList<ScheduleRecord> zone;
    {
        LibraryDatabase db(s.folder());
        for (const QString& file : {ident, quiet}) {
            LibraryRow row;
            row.Title = QFileInfo(file).baseName();
            row.Kind = QStringLiteral("Pop");
            row.Filename = file;
            row.End = file == ident ? 2000 : 8000;
            row.Aa = db.append(row);
            if (file == quiet) db.setLoudness(row.Aa, *measureTrack(row));
            ScheduleRecord r;
            r.key = row.Aa;
            r.file = file;
            r.end = row.End;
            r.line = displayLine(row.Title, QStringLiteral("Artist"), row.Kind);
            zone.append(r);
        }
    }
    const QDate today = QDate::currentDate();
    s.dayFile(today, DayKind::Music, zone);
    s.dayFile(today.addDays(1), DayKind::Music, zone);

    audio::AirLoudnessMeter meter;
    SystemClock clock;
    ClockSeededRandom random;
    NoLive live;
    SleepingHost host;
    Engine e(s.installation(), clock, random, audio::makePortAudioBackend(), live, host, s.library(),
             s.historyPath());
    meter.attach(e.gen());
    const LibraryLocation location = LibraryDatabase(s.folder()).location();
    e.setLoudnessAhead(std::make_unique<ThreadedLoudnessAhead>(
        [location] { return std::make_unique<LibraryDatabase>(location); }, true));
    e.settings.mixi = QStringLiteral("0");
    e.settings.FDel = QStringLiteral("0");
    e.settings.BUFsize = 4096;
    e.settings.BUFnum = 4;
    e.setBUFFS();
    QList<Engine::Start> starts;
    e.onStart = [&starts](const Engine::Start& st) { starts.append(st); };

    // The server's monitor of its output, recorded while the station plays.
    const QString got = s.folder() + QStringLiteral("/got.wav");
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("-d"), QStringLiteral("out.monitor"), QStringLiteral("--file-format=wav"),
                 QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                 QStringLiteral("--format=s16le"), QStringLiteral("--latency-msec=20"), got});
    ASSERT_TRUE(parec.waitForStarted());
    QThread::msleep(300);
    e.FormActivate();
    std::optional<double> shortTerm;
    for (int tick = 0; tick < 200 && starts.size() < 3; ++tick) { // until the quiet song has played
        e.xronosTimer();
        QThread::msleep(50);
        if (starts.size() == 2 && meter.shortTerm()) shortTerm = meter.shortTerm();
    }
    parec.terminate();
    parec.waitForFinished(5000);
    e.gen().close();
    ASSERT_GE(starts.size(), 2);
    EXPECT_NEAR(starts[1].gainDb, 12, 0.5) << "the quiet song is raised to the target";

    // The quiet song in the capture: the 997 Hz tone, measured over its middle.
    const std::vector<int16_t> sound = audio::test::readWav(got.toStdString());
    int64_t onset = -1;
    for (int64_t f = 0; size_t(f + 441) * 2 <= sound.size() && onset < 0; f += 441)
        if (audio::test::tonePower(sound, f, f + 441, 997, 44100) > 0.05) onset = f;
    ASSERT_GE(onset, 0) << "the quiet song was not heard";
    // Second by second, and the median of them: a moment the capture lost on a busy machine (a gap in the
    // recording, not on the air) does not count.
    std::vector<double> seconds;
    for (int k = 1; k < 7; ++k)
        seconds.push_back(integrated(sound, onset + k * 44100, onset + (k + 1) * 44100));
    std::sort(seconds.begin(), seconds.end());
    EXPECT_NEAR((seconds[2] + seconds[3]) / 2, -18, 0.5);
    ASSERT_TRUE(shortTerm) << "the meter of the air read nothing";
    EXPECT_NEAR(*shortTerm, -18, 1.5);
}
