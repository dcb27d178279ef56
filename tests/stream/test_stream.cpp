// The internet stream without a server: the encoders (a tone encoded and decoded again), the output's tap
// (a copy of exactly what is played; a full tap costs the stream, never the sound card), the settings in
// radio.ini, the passwords in stream.pass, and the title the listeners see.
#include "audio/airtap.h"
#include "audio/audiotestutil.h"
#include "audio/output.h"
#include "audio/streamconfig.h"
#include "audio/streamencoder.h"
#include "common/history.h"
#include "common/ini.h"
#include "playout/engine/streaming.h"
#include "stream/icecast.h"
#include "stream/tone.h"
#include "support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veltra;
using namespace veltra::audio;
using namespace veltra::stream::test;
namespace at = veltra::audio::test;
namespace vt = veltra::test;

namespace {

// Renders the tone into two floats per frame and scales each to 16 bits by rounding its product
// with 32767, so 88200 frames give 176400 samples and a full-scale 1.0 becomes 32767.
std::vector<int16_t> toneSamples(double freq, int frames) {
    ToneSource tone(freq);
    std::vector<float> f(size_t(frames) * 2);
    tone.render(f.data(), frames);
    std::vector<int16_t> s(f.size());
    for (size_t i = 0; i < f.size(); ++i)
        s[i] = int16_t(std::lrint(f[i] * 32767.0f));
    return s;
}

// The name is used twice: by PrintTo in failure messages and by the instantiation's lambda as the
// test's own name, so each must be a valid, distinct test name.
struct EncoderCase {
    const char* name;
    EncoderParams params;
};

// Lets gtest print a failing case as its name instead of a dump of the struct's bytes.
void PrintTo(const EncoderCase& c, std::ostream* os) {
    *os << c.name;
}

class Encoders : public testing::TestWithParam<EncoderCase> {};

// Encodes 88200 frames of a 1 kHz tone, decodes them with the listener's decoders, and checks the
// rate, the length, the tone's power and, for MP3, the byte rate.
TEST_P(Encoders, ATonePassesThroughEncodeAndDecode) {
    const EncoderParams& p = GetParam().params;
    std::string error;
    auto encoder = makeStreamEncoder(p, &error);
    ASSERT_TRUE(encoder) << error;
    const std::vector<int16_t> pcm = toneSamples(1000, 44100 * 2);
    std::vector<uint8_t> bytes;
    // In blocks as the sender hands them over.
    for (size_t at = 0; at < pcm.size(); at += 2205 * 2)
        encoder->encode(pcm.data() + at, int(std::min<size_t>(2205, (pcm.size() - at) / 2)), bytes);
    // Called once after the last encode, appending into the same byte vector, so the decoders see
    // one continuous stream.
    encoder->finish(bytes);
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    long rate = 0;
    const std::vector<int16_t> back =
        p.format == StreamFormat::Mp3 ? decodeMp3(data, &rate) : decodeOgg(data, nullptr, &rate);
    // The decoders report the stream's own rate, so this checks that the asked sampleRate, such as
    // 22050 or 48000, reached the encoded stream.
    EXPECT_EQ(rate, p.sampleRate);
    ASSERT_GT(back.size(), size_t(rate)); // more than a second came back
    // The middle second: the tone, and hardly anything else.
    const int64_t from = rate / 2, to = from + rate;
    EXPECT_GT(at::tonePower(back, from, to, 1000, int(rate)), 0.4);
    // 1500 Hz is a frequency the tone does not have, so power there measures noise and artefacts
    // added by the codec.
    EXPECT_LT(at::tonePower(back, from, to, 1500, int(rate)), 0.02);
    // MP3 is sent at a constant bitrate: the bytes per second say it. (Ogg's rate is a variable one that
    // a pure tone keeps far below the average asked for.)
    if (p.format == StreamFormat::Mp3) {
        // Bytes times 8 over the 2.0 seconds counted as the input's length, in kbit/s: 128 kbit/s
        // expects about 32000 bytes, accepted within ±12.8.
        const double kbits = double(bytes.size()) * 8 / 2.0 / 1000;
        EXPECT_NEAR(kbits, p.bitrate, p.bitrate * 0.1);
    }
}

// Fields are format, bitrate, sampleRate, a float and an empty title; ogg_quality_5 is the only
// case with bitrate 0 and the float at 5.0.
INSTANTIATE_TEST_SUITE_P(
    Stream, Encoders,
    testing::Values(EncoderCase{"mp3_128", {StreamFormat::Mp3, 128, 44100, -2.0f, {}}},
                    EncoderCase{"mp3_64_at_22050", {StreamFormat::Mp3, 64, 22050, -2.0f, {}}},
                    EncoderCase{"ogg_128", {StreamFormat::Ogg, 128, 44100, -2.0f, {}}},
                    EncoderCase{"ogg_96_at_48000", {StreamFormat::Ogg, 96, 48000, -2.0f, {}}},
                    EncoderCase{"ogg_quality_5", {StreamFormat::Ogg, 0, 44100, 5.0f, {}}}),
    [](const testing::TestParamInfo<EncoderCase>& p) { return std::string(p.param.name); });

TEST(StreamEncoder, AnOggStreamCarriesItsTitle) {
    // The last field is the title; only this test sets it.
    EncoderParams p{StreamFormat::Ogg, 96, 44100, -2.0f, "Artist - Song"};
    auto encoder = makeStreamEncoder(p);
    ASSERT_TRUE(encoder);
    std::vector<uint8_t> bytes;
    const auto pcm = toneSamples(440, 22050);
    encoder->encode(pcm.data(), 22050, bytes);
    encoder->finish(bytes);
    QStringList titles;
    decodeOgg(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &titles);
    // Exactly one entry is expected because decodeOgg adds a title only when it differs from the
    // one before.
    EXPECT_EQ(titles, QStringList{QStringLiteral("Artist - Song")});
}

// The tap gets exactly what the output plays, block by block, from the output's own callback.
TEST(AirTapOnOutput, TheTapHoldsExactlyWhatIsPlayed) {
    // The raw device pointer is taken before the unique_ptr moves into the output, so the test can
    // still drive rendering afterwards.
    auto backend = std::make_unique<VirtualBackend>();
    VirtualBackend* device = backend.get();
    WaveOutput output(std::move(backend));
    ToneSource tone(700);
    output.setSource(&tone);
    // Room for 65536 frames, more than the 30000 rendered, so nothing should be dropped here.
    AirTap tap(1 << 16);
    ASSERT_TRUE(output.addTap(&tap));
    tap.setEnabled(true);
    ASSERT_TRUE(output.start());
    std::vector<int16_t> played;
    device->render(30000, &played);
    std::vector<int16_t> copy(played.size());
    // Asking for 40000 returns only the 30000 held; copy has 60000 samples, two per frame,
    // matching played.
    EXPECT_EQ(tap.pop(copy.data(), 40000), 30000);
    EXPECT_EQ(copy, played);
    EXPECT_EQ(tap.dropped(), 0);
}

// A stream that does not take its audio fills its tap; then the output drops the stream's blocks (counted)
// and plays on, every frame.
TEST(AirTapOnOutput, AFullTapDropsTheStreamNeverTheOutput) {
    auto backend = std::make_unique<VirtualBackend>();
    VirtualBackend* device = backend.get();
    WaveOutput output(std::move(backend));
    ToneSource tone(700);
    output.setSource(&tone);
    // Only 8192 frames of room for 44100 rendered, so most frames must be dropped while the device
    // still gets all 44100.
    AirTap tap(8192);
    ASSERT_TRUE(output.addTap(&tap));
    tap.setEnabled(true);
    ASSERT_TRUE(output.start());
    std::vector<int16_t> played;
    EXPECT_EQ(device->render(44100, &played), 44100);
    EXPECT_EQ(played.size(), size_t(44100) * 2);
    EXPECT_LE(tap.available(), 8192);
    // Every rendered frame is either held or counted as dropped, none lost silently: for example
    // 8192 held and 35908 dropped.
    EXPECT_EQ(tap.available() + tap.dropped(), 44100);
    // A tap nobody listens to takes nothing and counts nothing.
    tap.setEnabled(false);
    // With the tap disabled these 4410 frames neither enter it nor add to its dropped count, so
    // the sum stays 44100.
    device->render(4410);
    EXPECT_EQ(tap.available() + tap.dropped(), 44100);
}

TEST(StreamSettings, StreamsGoIntoRadioIniAndComeBackWithoutPasswords) {
    vt::TempFolder dir;
    // A foreign section is written first to show that writing the stream settings leaves other
    // sections untouched.
    IniFile ini(dir.file(QStringLiteral("radio.ini")));
    ini.writeString(QStringLiteral("Recorder"), QStringLiteral("keep"), QStringLiteral("me"));
    StreamingSettings s;
    StreamConfig a;
    a.enabled = true;
    a.server = QStringLiteral("stream.example.org");
    a.port = 8010;
    a.mount = QStringLiteral("/air.mp3");
    a.name = QStringLiteral("Radio Test");
    a.genre = QStringLiteral("Pop");
    a.description = QStringLiteral("All day");
    a.isPublic = true;
    StreamConfig b;
    b.format = StreamFormat::Ogg;
    b.bitrate = 96;
    b.sampleRate = 48000;
    b.mount = QStringLiteral("/air.ogg");
    s.streams = {a, b};
    s.breakTitles = false;
    writeStreamingSettings(ini, s);
    IniFile again(ini.path());
    // Read back through a fresh IniFile so the comparison uses what the file holds, not the
    // writer's in-memory state.
    EXPECT_EQ(readStreamingSettings(again), s);
    const QByteArray text = vt::readAll(ini.path());
    EXPECT_TRUE(text.contains("[Streaming]")) << text.constData();
    EXPECT_TRUE(text.contains("[Streaming 2]"));
    EXPECT_TRUE(text.contains("format=ogg"));
    EXPECT_FALSE(text.contains("password"));
    EXPECT_EQ(again.readString(QStringLiteral("Recorder"), QStringLiteral("keep")), QStringLiteral("me"));

    // One stream removed: it stays in the file, switched off.
    s.streams = {a};
    // Written over the file that holds two streams: the second section is kept, read back
    // disabled, and the count stays 2.
    writeStreamingSettings(again, s);
    IniFile third(ini.path());
    EXPECT_EQ(readStreamingSettings(third).streams.size(), 2);
    EXPECT_FALSE(readStreamingSettings(third).streams[1].enabled);
}

TEST(StreamSettings, AHandWrittenSectionIsReadWithItsValuesBroughtIntoRange) {
    vt::TempFolder dir;
    // Out of range values: port 99999, a mount without a slash, an unknown format and bitrate
    // 1000.
    vt::writeAll(dir.file(QStringLiteral("radio.ini")),
                 "[Streaming]\nenabled=1\nserver=127.0.0.1\nport=99999\nmount=live\nformat=flac\n"
                 "bitrate=1000\n");
    IniFile ini(dir.file(QStringLiteral("radio.ini")));
    QStringList adjusted;
    const StreamingSettings s = readStreamingSettings(ini, &adjusted);
    ASSERT_EQ(s.streams.size(), 1);
    EXPECT_TRUE(s.streams[0].enabled);
    EXPECT_EQ(s.streams[0].port, 65535);
    EXPECT_EQ(s.streams[0].mount, QStringLiteral("/live"));
    EXPECT_EQ(s.streams[0].format, StreamFormat::Mp3);
    EXPECT_EQ(s.streams[0].bitrate, 320);
    // Four values change, yet three adjustments are expected in the list.
    EXPECT_EQ(adjusted.size(), 3) << adjusted.join(u'\n').toStdString();
}

TEST(StreamPasswords, WrittenForTheOwnerOnlyAndRefusedWhenOthersCanRead) {
    vt::TempFolder dir;
    QString error;
    // A folder with no password file gives an empty list and no error.
    EXPECT_TRUE(readStreamPasswords(dir.path(), &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(
        writeStreamPasswords(dir.path(), {QStringLiteral("first"), QStringLiteral("sec ond")}, &error))
        << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(streamPasswordPath(dir.path())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readStreamPasswords(dir.path(), &error),
              (QStringList{QStringLiteral("first"), QStringLiteral("sec ond")}));
    EXPECT_TRUE(error.isEmpty());

    ::chmod(QFile::encodeName(streamPasswordPath(dir.path())).constData(), 0644);
    EXPECT_TRUE(readStreamPasswords(dir.path(), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("can be read by other users"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("first")));

    // The streams stay off and the window says why.
    engine::Streaming streaming(dir.path());
    StreamingSettings s;
    StreamConfig c;
    c.enabled = true;
    // Port 9 is never contacted, because the password error keeps every stream off.
    c.port = 9; // nothing is sent anyway
    s.streams = {c};
    // apply returns the very message readStreamPasswords gave, so the window can show it.
    EXPECT_EQ(streaming.apply(s), error);
    EXPECT_EQ(streaming.statusLine(), QStringLiteral("Stream: off (stream.pass)"));
    EXPECT_EQ(streaming.statuses().value(0).state, StreamSender::State::Off);
}

TEST(StreamTitles, WhatListenersSeeAtEachStart) {
    StreamingSettings shown;
    StreamConfig c;
    c.name = QStringLiteral("Radio Test");
    shown.streams = {c};
    // A copy of shown with breakTitles false; under it commercials and jingles show the stream's
    // name, "Radio Test", while songs keep their own title.
    StreamingSettings station = shown;
    station.breakTitles = false;
    struct Case {
        quint8 kind;
        const char* title;
        const char* artist;
        const StreamingSettings* settings;
        const char* expected;
    } cases[] = {
        {kSong, "Song", "Artist", &shown, "Artist - Song"},
        {kSong, "Song", "", &shown, "Song"},
        {kSong, "Song", "Artist", &station, "Artist - Song"},
        {kCommercial, "Spring sale", "Shop", &shown, "Shop - Spring sale"},
        {kCommercial, "Spring sale", "Shop", &station, "Radio Test"},
        {kJingle, "Station ID", "", &shown, "Station ID"},
        {kJingle, "Station ID", "", &station, "Radio Test"},
    };
    for (const Case& k : cases) {
        // The first field is left empty and the third is 1; only kind, title and artist vary
        // between cases.
        engine::Engine::Start start{{}, k.kind, 1, QString::fromUtf8(k.title), QString::fromUtf8(k.artist)};
        EXPECT_EQ(engine::Streaming::titleFor(start, *k.settings), QString::fromUtf8(k.expected))
            << k.title << " kind " << int(k.kind);
    }
}

} // namespace
