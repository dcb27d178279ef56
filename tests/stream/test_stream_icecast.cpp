// The stream against a real Icecast 2 server: a listener hears the air (a tone) and the title of every
// start; the server taken away for 10 s and brought back: the stream is back within 5 s of the server and
// the sound card never ran dry meanwhile; a wrong password: a clear state and no storm of logins.
#include "audio/audiotestutil.h"
#include "audio/output.h"
#include "audio/streamsender.h"
#include "common/history.h"
#include "playout/engine/streaming.h"
#include "stream/icecast.h"
#include "stream/tone.h"
#include "support/tempdir.h"

#include <QElapsedTimer>
#include <future>
#include <gtest/gtest.h>

namespace veltra::audio {
void PrintTo(StreamFormat f, std::ostream* os) {
    *os << (f == StreamFormat::Mp3 ? "mp3" : "ogg");
}
} // namespace veltra::audio

using namespace veltra;
using namespace veltra::audio;
using namespace veltra::stream::test;
namespace at = veltra::audio::test;
namespace vt = veltra::test;

namespace {

using State = StreamSender::State;

// Waits up to ms for the sender to reach state; the time it took, or -1.
qint64 waitFor(const StreamSender& sender, State state, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (sender.status().state == state) return t.elapsed();
        QThread::msleep(20);
    }
    return -1;
}

StreamConfig configFor(const IcecastServer& server, StreamFormat format, const QString& mount) {
    StreamConfig c;
    c.enabled = true;
    c.server = QStringLiteral("127.0.0.1");
    c.port = server.port();
    c.mount = mount;
    c.format = format;
    c.bitrate = 128;
    c.name = QStringLiteral("Radio Test");
    return c;
}

// The air: a tone on an output (the null device, paced by the wall clock, unless a backend is given).
struct Air {
    explicit Air(double freq, std::unique_ptr<OutputBackend> backend = makeNullBackend())
        : tone(freq), output(std::move(backend)) {
        output.setBufferSize(4096);
        output.setNumBuffers(4);
        output.setSource(&tone);
        output.addTap(&tap);
    }
    ToneSource tone;
    AirTap tap;
    WaveOutput output;
};

std::vector<int16_t> decode(StreamFormat format, const QByteArray& bytes, QStringList* oggTitles = nullptr) {
    return format == StreamFormat::Mp3 ? decodeMp3(bytes) : decodeOgg(bytes, oggTitles);
}

class StreamToListener : public testing::TestWithParam<StreamFormat> {};

TEST_P(StreamToListener, AListenerHearsTheAirAndTheTitleOfEachStart) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    Air air(1000);
    ASSERT_TRUE(air.output.start());
    const StreamFormat format = GetParam();
    const QString mount =
        format == StreamFormat::Mp3 ? QStringLiteral("/air.mp3") : QStringLiteral("/air.ogg");
    StreamSender sender(configFor(server, format, mount), QString::fromLatin1(kSourcePassword), air.tap);
    sender.setTitle(QStringLiteral("First Artist - First Song"));
    ASSERT_GE(waitFor(sender, State::Connected, 5000), 0)
        << StreamSender::describe(sender.status()).toStdString();
    QThread::msleep(300);

    auto heard = std::async(std::launch::async, [&] { return listen(server.port(), mount, 5500); });
    QThread::msleep(1500);
    sender.setTitle(QStringLiteral("Second Artist - Second Song"));
    QThread::msleep(1500);
    sender.setTitle(QStringLiteral("Ελένη Ναυτίλου - Σαν το κύμα"));
    const Heard h = heard.get();
    ASSERT_TRUE(h.answered);

    QStringList oggTitles;
    const std::vector<int16_t> pcm = decode(format, h.audio, &oggTitles);
    ASSERT_GT(pcm.size(), size_t(44100) * 2 * 2) << "less than 2 s of audio came";
    EXPECT_GT(at::tonePower(pcm, 22050, 66150, 1000, 44100), 0.3);
    EXPECT_LT(at::tonePower(pcm, 22050, 66150, 1300, 44100), 0.02);

    const QStringList titles = format == StreamFormat::Mp3 ? h.titles : oggTitles;
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("First Artist - First Song"),
                           QStringLiteral("Second Artist - Second Song"),
                           QStringLiteral("Ελένη Ναυτίλου - Σαν το κύμα")}))
        << titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(sender.status().droppedFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(Icecast, StreamToListener, testing::Values(StreamFormat::Mp3, StreamFormat::Ogg),
                         [](const testing::TestParamInfo<StreamFormat>& p) {
                             return std::string(p.param == StreamFormat::Mp3 ? "Mp3" : "Ogg");
                         });

// While the live input is relayed, the stream carries it as the transmitter gets it: mixed with the air.
TEST(StreamLiveInput, TheRelayedLiveInputIsMixedIntoTheStream) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    Air air(700);
    ASSERT_TRUE(air.output.start());
    StreamSender sender(configFor(server, StreamFormat::Mp3, QStringLiteral("/live")),
                        QString::fromLatin1(kSourcePassword), air.tap);
    ASSERT_GE(waitFor(sender, State::Connected, 5000), 0);
    const auto hear = [&] {
        const auto pcm = decodeMp3(listen(server.port(), QStringLiteral("/live"), 2500).audio);
        EXPECT_GT(pcm.size(), size_t(44100) * 2);
        return std::pair{at::tonePower(pcm, 22050, 66150, 700, 44100),
                         at::tonePower(pcm, 22050, 66150, 1000, 44100)};
    };
    const auto [airOnly, liveOff] = hear();
    EXPECT_GT(airOnly, 0.3);
    EXPECT_LT(liveOff, 0.02);
    sender.setLiveSource(QStringLiteral("line_in")); // the fixture's 1 kHz source
    QThread::msleep(1000);
    const auto [airToo, live] = hear();
    EXPECT_GT(airToo, 0.2);
    EXPECT_GT(live, 0.05); // the fixture's source plays its sine at a low level
    sender.setLiveSource({});
    QThread::msleep(1000);
    EXPECT_LT(hear().second, 0.02);
}

// The engine's starts reach the listener through the station's streams (settings, passwords, titles).
TEST(StationStreams, TheEnginesStartsBecomeTheStreamsTitles) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    vt::TempFolder dir;
    QString error;
    ASSERT_TRUE(writeStreamPasswords(dir.path(), {QString::fromLatin1(kSourcePassword)}, &error));
    Air air(1000);
    engine::Streaming streaming(dir.path());
    streaming.attach(air.output);
    ASSERT_TRUE(air.output.start());
    StreamingSettings s;
    s.streams = {configFor(server, StreamFormat::Mp3, QStringLiteral("/station"))};
    s.breakTitles = false;
    EXPECT_TRUE(streaming.apply(s).isEmpty());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && streaming.statusLine() != QStringLiteral("Stream: connected"))
        QThread::msleep(20);
    EXPECT_EQ(streaming.statusLine(), QStringLiteral("Stream: connected"));

    auto heard = std::async(std::launch::async,
                            [&] { return listen(server.port(), QStringLiteral("/station"), 5000); });
    QThread::msleep(700);
    streaming.nowPlaying({{}, kSong, 1, QStringLiteral("Song"), QStringLiteral("Artist")});
    QThread::msleep(1000);
    // A jingle over the song: its title (here the station's) while it plays, then the song's again.
    streaming.nowPlaying({{}, kJingle, 3, QStringLiteral("Jingle"), QStringLiteral("VELTRA")});
    streaming.followJingle(true, true);
    QThread::msleep(1000);
    streaming.followJingle(false, true);
    QThread::msleep(1000);
    streaming.nowPlaying({{}, kCommercial, 2, QStringLiteral("Sale"), QStringLiteral("Shop")});
    streaming.followJingle(false, true); // no jingle: the commercial's title stays
    const Heard h = heard.get();
    EXPECT_EQ(h.titles, (QStringList{QStringLiteral("Artist - Song"), QStringLiteral("Radio Test"),
                                     QStringLiteral("Artist - Song"), QStringLiteral("Radio Test")}))
        << h.titles.join(QStringLiteral(" | ")).toStdString();
}

// The server goes away for 10 s: the air plays on without a single underrun, the stream says it is
// reconnecting and why, and it is back within 5 s of the server.
TEST(StreamServerAway, TheStreamComesBackAndTheAirNeverWaits) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    Air air(1000, makePortAudioBackend());
    ASSERT_TRUE(air.output.start()) << air.output.lastError();
    StreamSender sender(configFor(server, StreamFormat::Mp3, QStringLiteral("/away")),
                        QString::fromLatin1(kSourcePassword), air.tap);
    ASSERT_GE(waitFor(sender, State::Connected, 5000), 0);
    const uint64_t underrunsBefore = air.output.backend().deviceUnderruns();

    server.stop();
    EXPECT_GE(waitFor(sender, State::Retrying, 5000), 0);
    const QString reason = StreamSender::describe(sender.status());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("reconnecting: "))) << reason.toStdString();
    QThread::msleep(10000);
    EXPECT_NE(sender.status().state, State::Connected);

    ASSERT_TRUE(server.start());
    const qint64 back = waitFor(sender, State::Connected, 10000);
    EXPECT_GE(back, 0);
    EXPECT_LE(back, 5000);
    std::printf("stream back %lld ms after the server\n", static_cast<long long>(back));

    const Heard h = listen(server.port(), QStringLiteral("/away"), 2000);
    const auto pcm = decodeMp3(h.audio);
    ASSERT_GT(pcm.size(), size_t(44100) * 2);
    EXPECT_GT(at::tonePower(pcm, 4410, 30000, 1000, 44100), 0.3);
    EXPECT_EQ(air.output.state(), OutputState::Playing);
    EXPECT_EQ(air.output.backend().deviceUnderruns(), underrunsBefore);
}

// A wrong password: the state says the server refused, and the logins are few (no storm).
TEST(StreamRefused, AWrongPasswordGivesAClearStateAndFewLogins) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    Air air(1000);
    ASSERT_TRUE(air.output.start());
    StreamSender sender(configFor(server, StreamFormat::Mp3, QStringLiteral("/refused")),
                        QStringLiteral("not the password"), air.tap);
    ASSERT_GE(waitFor(sender, State::Retrying, 5000), 0);
    QThread::msleep(12000);
    const StreamSender::Status s = sender.status();
    EXPECT_EQ(s.state, State::Retrying);
    const QString text = StreamSender::describe(s);
    EXPECT_TRUE(text.contains(QStringLiteral("refused"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("not the password")));
    EXPECT_LE(s.attempts, 2); // one at once, one after 10 s
}

} // namespace
