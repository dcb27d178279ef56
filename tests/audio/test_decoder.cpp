// Decoding by content: every format the layer reads, files under a wrong extension, and the unusable ones.
#include "audio/decoder.h"
#include "audiotestutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace veltra::audio;
using namespace veltra::audio::test;

namespace {

struct Case {
    const char* name;
    const char* fileName; // the extension says nothing about the content
    int format;           // libsndfile format; 0 = MP3 through lame
    int rate;
    int channels;
    const char* description;
    bool exactLength;          // length to the sample
    const char* sox = nullptr; // converted by sox with this encoding (as real ADPCM files are made)
};

class DecoderFormats : public testing::TestWithParam<Case> {};

TEST_P(DecoderFormats, DecodesLengthFormatAndTone) {
    const Case& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.filePath(c.fileName).toStdString();
    const int64_t frames = int64_t(c.rate) * 3 + 123; // 3 s and a bit
    const Signal tone = sine(1000, c.rate);
    bool written = false;
    if (c.sox) {
        const std::string src = path + ".src.wav";
        written = writeWav16(src, c.rate, c.channels, frames, tone) &&
                  std::system(("sox '" + src + "' -e " + c.sox + " '" + path + "'").c_str()) == 0;
    } else {
        written = c.format ? writeFile(path, c.format, c.rate, c.channels, frames, tone)
                           : writeMp3(path, c.rate, c.channels, frames, tone);
    }
    ASSERT_TRUE(written) << path;

    auto decoder = openDecoder(path);
    ASSERT_TRUE(decoder) << c.name;
    const FileInfo& info = decoder->info();
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.description, c.description);
    if (c.exactLength) {
        EXPECT_EQ(info.frames, frames);
    } else {
        EXPECT_NEAR(double(info.frames), double(frames), c.rate * 0.05);
    }
    EXPECT_EQ(info.lengthMs(), info.frames * 1000 / c.rate);

    // The whole file decodes to exactly its length, and the tone is there.
    std::vector<float> all(size_t(info.frames + 1000) * size_t(c.channels));
    int64_t total = 0;
    for (int64_t got; (got = decoder->read(all.data() + total * c.channels, 4096)) > 0;)
        total += got;
    EXPECT_EQ(total, info.frames);
    std::vector<int16_t> pcm(all.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lrint(all[i] * 32767));
    EXPECT_NEAR(zeroCrossingHz(pcm, c.rate / 2, c.rate * 2, c.rate, 0, c.channels), 1000.0, 2.0);
    EXPECT_NEAR(rms(pcm, c.rate / 2, c.rate * 2, 0, c.channels), 0.5 / std::sqrt(2.0), 0.02);

    // Seeking is exact: the frame at 1 s decodes the same as in the straight run.
    ASSERT_TRUE(decoder->seek(c.rate));
    std::vector<float> again(size_t(64) * size_t(c.channels));
    ASSERT_EQ(decoder->read(again.data(), 64), 64);
    for (int i = 0; i < 64 * c.channels; ++i)
        ASSERT_NEAR(again[size_t(i)], all[size_t(c.rate * c.channels + i)], 1e-4) << c.name << " at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderFormats,
    testing::Values(
        Case{"pcm16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "PCM 44100 Hz 16 bit stereo",
             true},
        Case{"pcm24", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, "PCM 44100 Hz 24 bit stereo",
             true},
        Case{"float", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, "IEEE float 44100 Hz 32 bit stereo",
             true},
        Case{"imaadpcm", "a.wav", 0, 44100, 2, "IMA ADPCM 44100 Hz 4 bit stereo", true, "ima-adpcm"},
        Case{"msadpcm", "a.wav", 0, 22050, 1, "MS ADPCM 22050 Hz 4 bit mono", true, "ms-adpcm"},
        Case{"imaadpcmLibsndfile", "a.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 44100, 2,
             "IMA ADPCM 44100 Hz 4 bit stereo", false},
        Case{"mono48k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, "PCM 48000 Hz 16 bit mono",
             true},
        Case{"flac", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, "FLAC 44100 Hz 16 bit stereo",
             true},
        Case{"ogg", "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, "Vorbis 44100 Hz stereo", true},
        Case{"mp3", "a.mp3", 0, 44100, 2, "Mpeg", true},
        Case{"mp3mono48k", "a.mp3", 0, 48000, 1, "Mpeg", true},
        Case{"wavAsMp3", "wave.mp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "PCM 44100 Hz 16 bit stereo",
             true},
        Case{"flacAsWav", "flac.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
             "FLAC 44100 Hz 16 bit stereo", true},
        Case{"mp3AsWav", "mpeg.wav", 0, 44100, 2, "Mpeg", true}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Files that must come out unusable, quickly and without a crash.
TEST(DecoderUnusable, MissingEmptyTruncatedGarbage) {
    QTemporaryDir dir;
    const std::string good = dir.filePath("good.wav").toStdString();
    ASSERT_TRUE(writeWav16(good, 44100, 2, 44100, sine(440, 44100)));
    QFile goodFile(QString::fromStdString(good));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    auto make = [&](const char* name, const QByteArray& content) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return p.toStdString();
    };
    std::mt19937 random(7);
    QByteArray garbage(200000, '\0');
    for (char& b : garbage)
        b = char(random() & 0xFF);
    QByteArray mp3Header = garbage;
    mp3Header.prepend("ID3"); // looks like a tagged MP3 at first glance

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing", dir.filePath("nothing.wav").toStdString()},
        {"empty", make("empty.wav", {})},
        {"header cut", make("cut.wav", bytes.left(30))},
        {"header only", make("headeronly.wav", bytes.left(44))},
        {"garbage", make("garbage.wav", garbage)},
        {"garbage mp3", make("garbage.mp3", mp3Header)},
        {"text", make("text.mp3", QByteArray("this is not audio\n").repeated(500))},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(openDecoder(path));
        EXPECT_FALSE(probeFile(path).usable());
        EXPECT_EQ(probeFile(path).lengthMs(), 0);
    }
}

// A WAV file cut inside its samples plays what is there.
TEST(DecoderUnusable, WavCutInsideTheSamplesKeepsWhatIsThere) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("cut.wav").toStdString();
    ASSERT_TRUE(writeWav16(path, 44100, 2, 44100, sine(440, 44100)));
    ASSERT_TRUE(QFile::resize(QString::fromStdString(path), 44 + 22050 * 4));
    const FileInfo info = probeFile(path);
    EXPECT_EQ(info.frames, 22050);
    EXPECT_EQ(info.lengthMs(), 500);
}

} // namespace
