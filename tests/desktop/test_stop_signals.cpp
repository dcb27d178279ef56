// A stop from outside is a close: playout, on the air on the throwaway sound server, gets SIGTERM (a
// shutdown, `systemctl stop`), SIGINT (Ctrl+C) or SIGHUP (the terminal closed). The air captured from the
// server fades out instead of being cut, radio.ini is written, the play log holds the song that was on the
// air, and the program ends with status 0.
#include "common/history.h"
#include "common/ini.h"
#include "desktop/stationfolder.h"
#include "desktop/xscreen.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>

namespace veltra::test {
namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = kRate / 20; // 50 ms

// The RMS of each 50 ms block of interleaved 16-bit stereo, in 0...1.
std::vector<double> blockLevels(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
    const qint64 frames = raw.size() / 4;
    std::vector<double> levels;
    for (qint64 start = 0; start + kBlockFrames <= frames; start += kBlockFrames) {
        double sum = 0;
        for (qint64 i = start * 2; i < (start + kBlockFrames) * 2; ++i)
            sum += double(samples[i]) * double(samples[i]);
        levels.push_back(std::sqrt(sum / (kBlockFrames * 2)) / 32768.0);
    }
    return levels;
}

struct Case {
    int signalNumber;
    const char* name;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class StopSignal : public testing::TestWithParam<Case> {};

TEST_P(StopSignal, FadesTheAirSavesTheSettingsAndWritesThePlayLog) {
    const Case c = GetParam();
    StationFolder station(120);

    const QString capturePath = station.dir.file(QStringLiteral("air.raw"));
    QProcess capture;
    capture.setStandardOutputFile(capturePath);
    capture.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    capture.start(QStringLiteral("parec"),
                  {QStringLiteral("--device=out.monitor"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                   QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(capture.waitForStarted(10000));
    const auto stopCapture = qScopeGuard([&capture] {
        capture.terminate();
        capture.waitForFinished(5000);
    });

    QProcess playout;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRA_OUTPUT"), QStringLiteral("portaudio"));
    playout.setProcessEnvironment(env);
    playout.setWorkingDirectory(station.folder());
    playout.setProcessChannelMode(QProcess::ForwardedChannels);
    playout.start(programPath(QStringLiteral("playout")), {});
    ASSERT_TRUE(playout.waitForStarted(10000));
    const auto end = qScopeGuard([&playout] {
        if (playout.state() == QProcess::NotRunning) return;
        playout.kill();
        playout.waitForFinished(5000);
    });

    // On the air: the song is heard on the server.
    const auto heard = [&] {
        const std::vector<double> levels = blockLevels(readAll(capturePath));
        return levels.size() > 40 && *std::min_element(levels.end() - 40, levels.end()) > 0.1;
    };
    ASSERT_TRUE(pollUntil([&] { return QFileInfo(capturePath).size() > 0; }, 30000))
        << "nothing captured from the sound server (parec " << capture.state() << ")";
    ASSERT_TRUE(pollUntil(heard, 60000))
        << "playout was not heard: " << blockLevels(readAll(capturePath)).size() << " blocks captured";
    const qint64 atSignal = QFileInfo(capturePath).size();
    ASSERT_EQ(::kill(pid_t(playout.processId()), c.signalNumber), 0);
    ASSERT_TRUE(playout.waitForFinished(30000)) << "playout did not end";
    EXPECT_EQ(playout.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(playout.exitCode(), 0);
    // A second of the air after the end, so the capture holds the silence that follows (a loaded machine
    // may take longer to hand it over).
    const qint64 atEnd = QFileInfo(capturePath).size();
    ASSERT_TRUE(pollUntil([&] { return QFileInfo(capturePath).size() > atEnd + 4 * kRate; }, 60000))
        << "the capture stopped";

    const QByteArray raw = readAll(capturePath);
    const std::vector<double> levels = blockLevels(raw);
    const std::size_t signalBlock = std::size_t(atSignal / 4 / kBlockFrames);
    ASSERT_GT(signalBlock, 20u);
    ASSERT_GT(levels.size(), signalBlock + 40);
    std::vector<double> before(levels.begin() + std::ptrdiff_t(signalBlock) - 20,
                               levels.begin() + std::ptrdiff_t(signalBlock));
    std::sort(before.begin(), before.end());
    const double onAir = before[before.size() / 2];
    // A cut goes from the level on the air to silence within a block or two; a fade passes through the
    // levels between for its length (the settings' fade of seconds).
    int between = 0;
    for (std::size_t i = signalBlock; i < levels.size(); ++i)
        if (levels[i] < 0.8 * onAir && levels[i] > 0.1 * onAir) ++between;
    EXPECT_GE(between, 10) << "the air was cut, not faded (" << between << " blocks of 50 ms between)";
    const double last = *std::max_element(levels.end() - 10, levels.end());
    std::string trace;
    for (std::size_t i = signalBlock; i < levels.size(); ++i)
        trace += std::to_string(int(1000 * levels[i] / onAir)) + " ";
    EXPECT_LT(last, 0.02 * onAir) << "the air did not end in silence (" << last / onAir << "); per mille of the level on the air, every 50 ms "
                                     "from the signal: "
                                  << trace;

    // radio.ini written by the close: it held only the date format before.
    const IniFile ini(station.installation.iniPath());
    EXPECT_TRUE(ini.hasKey(QStringLiteral("System"), QStringLiteral("CPUtype")));
    EXPECT_TRUE(ini.hasKey(QStringLiteral("Mix Settings"), QStringLiteral("fade speed")));
    // The play log: the song that was on the air.
    const auto history = readHistoryFile(station.installation.historyPath());
    ASSERT_TRUE(history.has_value());
    const bool logged = std::any_of(history->records.begin(), history->records.end(),
                                    [](const HistoryRecord& r) { return r.Title.startsWith(QStringLiteral("Song")); });
    EXPECT_TRUE(logged) << history->records.size() << " records";
}

INSTANTIATE_TEST_SUITE_P(Playout, StopSignal,
                         testing::Values(Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"},
                                         Case{SIGHUP, "SIGHUP"}),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace veltra::test
