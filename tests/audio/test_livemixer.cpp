// The live input's volume through the sound server: the connection list, reads and sets, changes made by
// another mixer program, a missing, vanished or hung server.
#include "audio/capture.h"
#include "audio/livemixer.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace veltra::audio;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the program and waits up to 10 s, then returns whatever it has written on stdout. A
// program that fails to start or runs past the wait yields what it printed so far, often an empty
// string. The environment is replaced only when one is given, so by default the child inherits the
// test's own.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Uses the inherited environment, so it reaches whatever server PULSE_SERVER or the default
// address leads to. PrivateServer::pactl instead reaches the test's own server.
QString pactl(const QStringList& args) {
    return run("pactl", args);
}

// The server's own figure for a source's volume (first channel), e.g. 65536 for 100 %.
int serverVolume(const QString& source) {
    // Takes the first run of digits followed by " / ", which in pactl's volume line is the raw
    // figure of the first channel. Returns -1 when there is no match, for example for an unknown
    // source or when no server answers.
    const QRegularExpressionMatch m =
        QRegularExpression(R"((\d+) / )").match(pactl({"get-source-volume", source}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Polls until pred() holds or timeoutMs passes; returns the milliseconds it took, or -1.
template <class Pred> int waitFor(Pred pred, int timeoutMs) {
    // Uses a steady clock, so changes to the wall clock cannot stretch or cut the timeout. Returns
    // 0 when pred already holds at the first check, which is why callers test for >= 0 rather than
    // > 0.
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        if (pred())
            return static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// VELTRA_SOURCE_DIR comes from the build, so the fixture scripts are found wherever the test
// binary runs.
std::filesystem::path fixtures() {
    return std::filesystem::path(VELTRA_SOURCE_DIR) / "tests" / "fixtures";
}

// Puts the fixture's live source back as the other tests expect it.
struct RestoreLineIn {
    // Members are destroyed in reverse order of declaration, so this runs after each test while
    // the fixture's mixer still exists.
    ~RestoreLineIn() {
        pactl({"set-source-volume", "line_in", "100%"});
        pactl({"set-source-mute", "line_in", "0"});
    }
};

class LiveMixer : public ::testing::Test {
  protected:
    // An ASSERT in SetUp stops the test before its body runs, so no test ever works with a mixer
    // that has not connected.
    void SetUp() override { ASSERT_TRUE(mixer.waitConnected(3000)); }
    SoundCardMixer mixer;
    RestoreLineIn restore;
};

} // namespace

TEST_F(LiveMixer, ListsCaptureSourcesButNoMonitors) {
    const QStringList names = mixer.connections();
    ASSERT_EQ(names.size(), SoundCardMixer::kConnections);
    EXPECT_TRUE(names.contains("line_in")) << names.join(",").toStdString();
    EXPECT_TRUE(names.contains("silence")) << names.join(",").toStdString();
    EXPECT_FALSE(names.contains("out.monitor"));
    // Server order: line_in was loaded before silence.
    EXPECT_LT(mixer.connectionOf("line_in"), mixer.connectionOf("silence"));
    // A name missing from the list, monitors included, gives -1 rather than a number.
    EXPECT_EQ(mixer.connectionOf("out.monitor"), -1);
}

TEST_F(LiveMixer, SeesAnotherMixerMoveTheVolumeAtOnce) {
    const int c = mixer.connectionOf("line_in");
    ASSERT_GE(c, 0);
    // On the mixer's scale full volume is 65535, while the server's figure for 100 % is 65536.
    EXPECT_EQ(mixer.volume(c), 65535);
    pactl({"set-source-volume", "line_in", "40%"});
    // The test reads the server's own figure for 40 % instead of computing it, so it does not
    // depend on how the server rounds. The two bounds only check that the figure lies strictly
    // between silence and full.
    const int expected = serverVolume("line_in");
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, 65535);
    // pactl has returned, so the server has made the change: the program sees it within 100 ms.
    EXPECT_GE(waitFor([&] { return mixer.volume(c) == expected; }, 100), 0) << mixer.volume(c);
}

TEST_F(LiveMixer, SetThenReadRoundTrip) {
    const int c = mixer.connectionOf("line_in");
    ASSERT_GE(c, 0);
    struct Case {
        int set, read, server;
    };
    // Traces the mapping case by case: 65536 is clamped to 65535 and -1 to 0. The mixer's top of
    // 65535 becomes the server's 65536. Values below the top, such as 12345, pass through
    // unchanged in both directions.
    const Case cases[] = {{0, 0, 0},  {32768, 32768, 32768}, {65535, 65535, 65536}, {65536, 65535, 65536},
                          {-1, 0, 0}, {12345, 12345, 12345}};
    for (const Case& k : cases) {
        mixer.setVolume(c, k.set);
        EXPECT_EQ(mixer.volume(c), k.read) << "set " << k.set; // at once, from the cache
        EXPECT_GE(waitFor([&] { return serverVolume("line_in") == k.server; }, 1000), 0) << "set " << k.set;
        // A fresh connection reads the same value from the server.
        SoundCardMixer other;
        ASSERT_TRUE(other.waitConnected(3000));
        EXPECT_EQ(other.volume(other.connectionOf("line_in")), k.read) << "set " << k.set;
    }
}

TEST_F(LiveMixer, SetClearsMute) {
    const int c = mixer.connectionOf("line_in");
    ASSERT_GE(c, 0);
    pactl({"set-source-mute", "line_in", "1"});
    ASSERT_TRUE(pactl({"get-source-mute", "line_in"}).contains("yes"));
    mixer.setVolume(c, 20000);
    EXPECT_GE(waitFor([] { return pactl({"get-source-mute", "line_in"}).contains("no"); }, 1000), 0);
    // This is checked once, after the polling has already seen the source unmuted.
    EXPECT_EQ(serverVolume("line_in"), 20000);
}

TEST_F(LiveMixer, NumbersOutsideTheListReadZero) {
    // Each number is taken as lying outside the fixture's list. Reads are expected to give 0 and
    // sets to change nothing.
    for (int c : {-1, 15, 16, 100}) {
        EXPECT_EQ(mixer.volume(c), 0) << c;
        mixer.setVolume(c, 30000); // nothing happens
        EXPECT_EQ(mixer.volume(c), 0) << c;
    }
}

TEST(LiveMixerNoServer, EveryOperationReadsZero) {
    // The variable is saved and put back at the end; the checks in between are EXPECTs, so the
    // restore always runs.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    QTemporaryDir dead;
    const QString address = "unix:" + dead.path() + "/native";
    qputenv("PULSE_SERVER", address.toLocal8Bit()); // the default address leads nowhere either
    // The empty server name means the default address. PULSE_SERVER now points that at the same
    // empty directory, so both passes must fail to connect.
    for (const QString& server : {address, QString()}) {
        SoundCardMixer mixer(server);
        EXPECT_FALSE(mixer.waitConnected(300));
        for (int c = 0; c < SoundCardMixer::kConnections; ++c) {
            mixer.setVolume(c, 40000);
            EXPECT_EQ(mixer.volume(c), 0);
            EXPECT_TRUE(mixer.connectionName(c).isEmpty());
        }
        EXPECT_FALSE(mixer.startRelay(0));
        EXPECT_FALSE(mixer.isRelaying());
    }
    qputenv("PULSE_SERVER", saved);
}

// A private server of the test's own, so it can be stopped, frozen and restarted.
class PrivateServer {
  public:
    PrivateServer() {
        // pactl run with m_env finds the server's socket under this directory. PULSE_SERVER is
        // removed so it cannot override that.
        m_env.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_env.remove("PULSE_SERVER");
    }
    ~PrivateServer() { stop(); }
    bool start() {
        QProcess p;
        p.start(QString::fromStdString((fixtures() / "pulse-start.sh").string()), {m_dir.path()});
        // Success means the script exited with code 0 within 15 s.
        return p.waitForFinished(15000) && p.exitCode() == 0;
    }
    void stop() {
        QProcess p;
        p.start(QString::fromStdString((fixtures() / "pulse-stop.sh").string()), {m_dir.path()});
        p.waitForFinished(15000);
        // Waits for the pid file to vanish so that a following start() or pid() does not see the
        // old server; a timeout here is ignored.
        waitFor([&] { return !QFile::exists(m_dir.path() + "/pulse/pid"); }, 3000);
    }
    pid_t pid() const {
        QFile f(m_dir.path() + "/pulse/pid");
        // Gives 0 when the pid file cannot be read, which the caller rejects.
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    }
    QString address() const { return "unix:" + m_dir.path() + "/pulse/native"; }
    QString pactl(const QStringList& args) const { return run("pactl", args, m_env); }
    // Waits up to 2 s for the server to report a source's volume (server scale).
    bool waitForVolume(const QString& source, int value) const {
        // The leading space keeps for example " 21000 /" from matching a value of 1000.
        const QString text = QString(" %1 /").arg(value);
        return waitFor([&] { return pactl({"get-source-volume", source}).contains(text); }, 2000) >= 0;
    }

  private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};

TEST(LiveMixerServerLoss, ReadsZeroWhileGoneAndReconnectsWithTheSameNumbers) {
    PrivateServer server;
    ASSERT_TRUE(server.start());
    SoundCardMixer mixer(server.address());
    ASSERT_TRUE(mixer.waitConnected(3000));
    const int lineIn = mixer.connectionOf("line_in");
    const int silence = mixer.connectionOf("silence");
    ASSERT_GE(lineIn, 0);
    mixer.setVolume(lineIn, 30000);
    EXPECT_EQ(mixer.volume(lineIn), 30000);

    server.stop();
    // The mixer must notice the lost server by itself within 3 s.
    EXPECT_GE(waitFor([&] { return !mixer.isConnected(); }, 3000), 0);
    EXPECT_EQ(mixer.volume(lineIn), 0);
    mixer.setVolume(lineIn, 20000); // swallowed
    EXPECT_EQ(mixer.volume(lineIn), 0);

    ASSERT_TRUE(server.start());
    ASSERT_GE(waitFor([&] { return mixer.isConnected(); }, 5000), 0);
    // After reconnecting, the mixer keeps the same connection numbers for the same names, so
    // numbers held by callers stay valid.
    EXPECT_EQ(mixer.connectionOf("line_in"), lineIn);
    EXPECT_EQ(mixer.connectionOf("silence"), silence);
    EXPECT_EQ(mixer.volume(lineIn), 65535); // the new server starts at 100 %
    mixer.setVolume(lineIn, 1000);
    EXPECT_TRUE(server.waitForVolume("line_in", 1000));
}

TEST(LiveMixerServerLoss, AHungServerNeverHoldsUpACall) {
    PrivateServer server;
    ASSERT_TRUE(server.start());
    SoundCardMixer mixer(server.address());
    ASSERT_TRUE(mixer.waitConnected(3000));
    const int c = mixer.connectionOf("line_in");
    const pid_t pid = server.pid();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGSTOP);
    const auto start = Clock::now();
    // k runs from 0 to 128, 129 steps. The last set, 128 × 512 = 65536, is clamped to 65535, which
    // is the value read back below. After SIGCONT the server should report 65536.
    for (int k = 0; k <= 128; ++k) { // a whole live fade
        mixer.setVolume(c, k * 512);
        (void)mixer.volume(c);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ::kill(pid, SIGCONT);
    EXPECT_LT(took, 500) << "129 sets and reads against a frozen server took " << took << " ms";
    EXPECT_EQ(mixer.volume(c), 65535);
    EXPECT_TRUE(server.waitForVolume("line_in", 65536));
}

TEST(LiveMixerServerLoss, TheRelayComesBackWithTheServer) {
    PrivateServer server;
    ASSERT_TRUE(server.start());
    auto loopbacks = [&] {
        // Counts the lines of the module list that mention the relay's name, so a relay set up
        // twice would show as 2.
        return server.pactl({"list", "short", "modules"}).split('\n').filter("veltra.relay").size();
    };
    {
        SoundCardMixer mixer(server.address());
        ASSERT_TRUE(mixer.waitConnected(3000));
        ASSERT_TRUE(mixer.startRelay(mixer.connectionOf("line_in"), "out"));
        EXPECT_EQ(loopbacks(), 1);
        server.stop();
        EXPECT_GE(waitFor([&] { return !mixer.isRelaying(); }, 3000), 0);
        ASSERT_TRUE(server.start());
        // After the restart the relay must be set up again, exactly once, between the same source
        // and sink.
        EXPECT_GE(waitFor([&] { return mixer.isRelaying(); }, 5000), 0);
        EXPECT_EQ(loopbacks(), 1);
        EXPECT_TRUE(server.pactl({"list", "short", "modules"}).contains("source=line_in sink=out"));
        mixer.stopRelay();
        EXPECT_EQ(loopbacks(), 0);
    }
}

TEST(CaptureServerLoss, ARecordingKeepsWhatCameWhenTheServerGoes) {
    PrivateServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    const QString path = dir.filePath("1.wav");
    Capture capture(server.address());
    ASSERT_TRUE(capture.start(path, "silence"));
    EXPECT_GE(waitFor([&] { return capture.positionMs() >= 500; }, 5000), 0);
    server.stop();
    EXPECT_GE(waitFor([&] { return capture.hasFailed(); }, 3000), 0);
    EXPECT_FALSE(capture.errorString().isEmpty());
    // stop() is expected to succeed even after the failure, because the samples that arrived were
    // already written.
    EXPECT_TRUE(capture.stop()); // the file itself was written in full
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(WavFileWriter::kHeaderBytes);
    const auto le32 = [&](int at) {
        return quint32(quint8(header[at])) | quint32(quint8(header[at + 1])) << 8 |
               quint32(quint8(header[at + 2])) << 16 | quint32(quint8(header[at + 3])) << 24;
    };
    EXPECT_EQ(header.left(4), "RIFF");
    // Offset 76 holds the data size, and offset 4 holds the RIFF size, which is the file size
    // minus the 8 bytes of "RIFF" and that field itself.
    EXPECT_EQ(le32(76), quint32(f.size() - WavFileWriter::kHeaderBytes)); // data size covers the whole file
    EXPECT_EQ(le32(4), quint32(f.size() - 8));
    // 176.4 bytes per millisecond is 44100 Hz × 2 channels × 2 bytes / 1000, so the data length
    // must match the reported position to within 1 ms.
    EXPECT_NEAR(double(f.size() - WavFileWriter::kHeaderBytes) / 176.4, double(capture.positionMs()), 1.0);
}
