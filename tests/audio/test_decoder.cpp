// Decoding by content: every format the layer reads, files under a wrong extension, and the unusable ones.
#include "audio/capture.h"
#include "audio/decoder.h"
#include "audio/player.h"
#include "audiotestutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltra::audio;
using namespace veltra::audio::test;

namespace {

// What the process writes on stderr (the libraries' complaints included) while it lives.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { text(); }
    std::string text() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
            std::rewind(m_file);
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, m_file)) > 0;)
                m_text.append(buf, n);
            std::fclose(m_file);
        }
        return m_text;
    }

  private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
    std::string m_text;
};

struct Case {
    const char* name;
    const char* fileName; // the extension says nothing about the content
    int format;           // libsndfile format; 0 = MP3 through lame
    int rate;
    int channels;
    const char* description;
    bool exactLength;          // length to the sample
    const char* sox = nullptr; // converted by sox with this encoding (as real ADPCM files are made)
    const char* lame = "";     // more options for lame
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
                           : writeMp3(path, c.rate, c.channels, frames, tone, c.lame);
    }
    ASSERT_TRUE(written) << path;

    StderrCapture err;
    std::string why = "not asked";
    auto decoder = openDecoder(path, &why);
    ASSERT_TRUE(decoder) << c.name << ": " << why;
    EXPECT_EQ(why, "");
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
    EXPECT_EQ(err.text(), "") << "the decoding libraries print nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderFormats,
    testing::Values(
        Case{"pcm16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "PCM 44100 Hz 16 bit stereo",
             true},
        Case{"pcm8", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 2, "PCM 44100 Hz 8 bit stereo", true},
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
        // An ID3v2 tag larger than the blocks the content is judged by.
        Case{"mp3id3v2", "a.mp3", 0, 44100, 2, "Mpeg", true, nullptr,
             "--id3v2-only --tt Title --ta Artist --pad-id3v2-size 20000"},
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

// Little-endian fields, for headers written byte by byte.
void put16(QByteArray& b, uint32_t v) {
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A WAV file: the format chunk given whole (fmtId, fmt), then a data chunk of pcm.
QByteArray wavFile(const char* fmtId, const QByteArray& fmt, const QByteArray& pcm) {
    QByteArray body("WAVE");
    body.append(fmtId, 4);
    put32(body, uint32_t(fmt.size()));
    body.append(fmt);
    if (fmt.size() % 2) body.append('\0');
    body.append("data");
    put32(body, uint32_t(pcm.size()));
    body.append(pcm);
    QByteArray file("RIFF");
    put32(file, uint32_t(body.size()));
    return file + body;
}

// A WAVEFORMATEX of 16 bytes as its fields say.
QByteArray formatChunk(int codec, int channels, uint32_t rate, int bits) {
    QByteArray f;
    const int blockAlign = channels * bits / 8;
    put16(f, uint32_t(codec));
    put16(f, uint32_t(channels));
    put32(f, rate);
    put32(f, rate * uint32_t(blockAlign));
    put16(f, uint32_t(blockAlign));
    put16(f, uint32_t(bits));
    return f;
}

// A song's worth (60 s) of quiet 16-bit stereo PCM: a faint tone in noise, whose bytes pass for MPEG
// frame headers here and there.
QByteArray quietPcm() {
    std::mt19937 random(2);
    QByteArray pcm;
    pcm.reserve(44100 * 60 * 4);
    for (int i = 0; i < 44100 * 60; ++i) {
        const int v = int(20 * std::sin(i * 2 * std::numbers::pi * 440 / 44100)) + int(random() % 11) - 5;
        put16(pcm, uint32_t(v) & 0xFFFF);
        put16(pcm, uint32_t(-v) & 0xFFFF);
    }
    return pcm;
}

struct Refused {
    const char* name;
    std::string path;
    const char* reason; // a part of the reason given
};

// Broken files of a station's library: each is refused at open, at once, with a reason, by the decoder
// and by a player (length 0), and nothing is printed on stderr.
TEST(DecoderRefused, BrokenFilesAreRefusedWithAReason) {
    alarm(120); // a file that blocks the open fails the test instead of hanging it
    QTemporaryDir dir;
    auto make = [&](const char* name, const QByteArray& content) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return p.toStdString();
    };
    const QByteArray tone = [] {
        QByteArray pcm;
        for (int i = 0; i < 44100 * 2; ++i)
            for (int ch = 0; ch < 2; ++ch)
                put16(pcm, uint32_t(int(8000 * std::sin(i * 0.0627))) & 0xFFFF);
        return pcm;
    }();
    const QByteArray quiet = quietPcm();
    std::mt19937 random(7);
    QByteArray garbage(200000, '\0');
    for (char& b : garbage)
        b = char(random() & 0xFF);
    const std::string mp3 = dir.filePath("whole.mp3").toStdString();
    ASSERT_TRUE(writeMp3(mp3, 44100, 2, 44100 * 3, sine(440, 44100)));
    QFile mp3File(QString::fromStdString(mp3));
    ASSERT_TRUE(mp3File.open(QIODevice::ReadOnly));
    const QByteArray mp3Bytes = mp3File.readAll();
    // A FLAC file whose header is whole and whose frames are garbage: its length is stated, nothing decodes.
    const std::string flac = dir.filePath("flac.flac").toStdString();
    ASSERT_TRUE(writeFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100 * 3, sine(440, 44100)));
    QFile flacFile(QString::fromStdString(flac));
    ASSERT_TRUE(flacFile.open(QIODevice::ReadOnly));
    QByteArray flacBytes = flacFile.readAll();
    qsizetype frames = 4; // after "fLaC", blocks of a 4-byte header (the first bit marks the last one)
    for (bool last = false; !last && frames + 4 <= flacBytes.size();) {
        const auto* h = reinterpret_cast<const unsigned char*>(flacBytes.constData() + frames);
        last = h[0] & 0x80;
        frames += 4 + (h[1] << 16 | h[2] << 8 | h[3]);
    }
    ASSERT_LT(frames, flacBytes.size());
    flacBytes.replace(frames, flacBytes.size() - frames, garbage.left(flacBytes.size() - frames));
    const std::string fifo = dir.filePath("fifo.wav").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifoLink = dir.filePath("fifolink.wav").toStdString();
    ASSERT_EQ(symlink(fifo.c_str(), fifoLink.c_str()), 0);
    QByteArray extensible = formatChunk(0xFFFE, 2, 44100, 16); // a sub-format of its own
    put16(extensible, 22);
    put16(extensible, 16);
    put32(extensible, 3);
    extensible.append(QByteArray::fromHex("341200000000100080000000aa00389b71"));

    const std::vector<Refused> cases = {
        {"rate 0", make("rate0.wav", wavFile("fmt ", formatChunk(1, 2, 0, 16), tone)), "0 Hz"},
        {"rate 1", make("rate1.wav", wavFile("fmt ", formatChunk(1, 2, 1, 16), tone)), "1 Hz"},
        {"rate 7", make("rate7.wav", wavFile("fmt ", formatChunk(1, 2, 7, 16), tone)), "7 Hz"},
        {"rate 400000", make("rate400k.wav", wavFile("fmt ", formatChunk(1, 2, 400000, 16), tone)),
         "400000 Hz"},
        {"channels 0", make("ch0.wav", wavFile("fmt ", formatChunk(1, 0, 44100, 16), tone)), "0 channels"},
        {"channels 200", make("ch200.wav", wavFile("fmt ", formatChunk(1, 200, 44100, 16), tone)),
         "200 channels"},
        {"bits 0", make("bits0.wav", wavFile("fmt ", formatChunk(1, 2, 44100, 0), tone)), "0 bits"},
        {"unknown codec", make("codec.wav", wavFile("fmt ", formatChunk(0x1234, 2, 44100, 16), tone)),
         "codec 0x1234"},
        {"unknown extensible codec", make("extensible.wav", wavFile("fmt ", extensible, tone)),
         "codec 0x1234"},
        {"format chunk zeroed, a song of PCM",
         make("fmtzero.wav", wavFile("fmt ", QByteArray(16, '\0'), quiet)), "0 channels"},
        {"format chunk cut short, a song of PCM",
         make("fmtshort.wav", wavFile("fmt ", QByteArray(2, 1), quiet)), "format chunk of 2 bytes"},
        {"format chunk renamed, a song of PCM",
         make("fmtname.wav", wavFile("fmX ", formatChunk(1, 2, 44100, 16), quiet)), "no format chunk"},
        {"random bytes", make("garbage.wav", garbage), "not a known audio format"},
        {"random bytes behind ID3", make("garbage.mp3", "ID3" + garbage), "ID3"},
        {"an ID3 tag and junk", make("id3junk.mp3", QByteArray::fromHex("49443303000000000010") + garbage),
         "no MPEG audio"},
        {"FLAC frames garbage", make("garbage.flac", flacBytes), "no audio could be decoded"},
        {"text", make("text.mp3", QByteArray("this is not audio\n").repeated(500)),
         "not a known audio format"},
        {"MP3 cut inside its first frames", make("cut.mp3", mp3Bytes.left(1000)), "not a known audio format"},
        {"empty", make("empty.wav", {}), "empty"},
        {"missing", dir.filePath("nothing.wav").toStdString(), "No such file"},
        {"FIFO", fifo, "FIFO"},
        {"link to a FIFO", fifoLink, "FIFO"},
        {"directory", dir.path().toStdString(), "directory"},
        {"device", "/dev/zero", "device"},
    };
    Player player;
    StderrCapture err;
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(openDecoder(c.path, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        const FileInfo info = probeFile(c.path);
        EXPECT_FALSE(info.usable());
        EXPECT_EQ(info.lengthMs(), 0);
        EXPECT_FALSE(player.setFileName(c.path));
        EXPECT_EQ(player.lengthMs(), 0);
        EXPECT_EQ(player.endPos(), 0);
        EXPECT_FALSE(player.lastError().empty());
        EXPECT_FALSE(player.play());
    }
    EXPECT_TRUE(player.setFileName(flac)); // a good file after them: no reason left over
    EXPECT_EQ(player.lastError(), "");
    EXPECT_EQ(player.lengthMs(), 3000);
    EXPECT_EQ(err.text(), "") << "the decoding libraries print nothing";
    alarm(0);
}

// MPEG audio inside a WAV file (the MPEG layer-3 codec of Windows) plays as the MP3 itself, and a link
// to a file opens the file.
TEST(DecoderAccepted, MpegInsideWavAndLinks) {
    QTemporaryDir dir;
    const std::string mp3 = dir.filePath("a.mp3").toStdString();
    ASSERT_TRUE(writeMp3(mp3, 44100, 2, 44100 * 2 + 77, sine(1000, 44100)));
    QFile mp3File(QString::fromStdString(mp3));
    ASSERT_TRUE(mp3File.open(QIODevice::ReadOnly));
    QByteArray fmt; // MPEGLAYER3WAVEFORMAT
    put16(fmt, 0x55);
    put16(fmt, 2);
    put32(fmt, 44100);
    put32(fmt, 24000);
    put16(fmt, 1);
    put16(fmt, 0);
    put16(fmt, 12);
    put16(fmt, 1);
    put32(fmt, 2);
    put16(fmt, 626);
    put16(fmt, 1);
    put16(fmt, 1393);
    const std::string wav = dir.filePath("mpeg.wav").toStdString();
    {
        QFile f(QString::fromStdString(wav));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wavFile("fmt ", fmt, mp3File.readAll()));
    }
    const std::string link = dir.filePath("link.wav").toStdString();
    ASSERT_EQ(symlink(wav.c_str(), link.c_str()), 0);

    auto plain = openDecoder(mp3);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->info().frames, 44100 * 2 + 77);
    std::vector<float> want(size_t(plain->info().frames) * 2);
    ASSERT_EQ(plain->read(want.data(), plain->info().frames), plain->info().frames);
    for (const std::string& path : {wav, link}) {
        SCOPED_TRACE(path);
        std::string why;
        auto decoder = openDecoder(path, &why);
        ASSERT_TRUE(decoder) << why;
        EXPECT_TRUE(decoder->info().mpeg);
        EXPECT_EQ(decoder->info().frames, plain->info().frames);
        std::vector<float> got(want.size());
        ASSERT_EQ(decoder->read(got.data(), decoder->info().frames), decoder->info().frames);
        EXPECT_EQ(got, want);
    }
}

// The recorder's own files play: plain RIFF with a JUNK chunk before the format, RF64 past the RIFF
// limit, and a file copied mid-recording (sizes of the last commit, more samples behind them).
TEST(DecoderAccepted, TheRecordersOwnFiles) {
    QTemporaryDir dir;
    std::vector<int16_t> samples(2 * 3000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 7);
    struct Kind {
        const char* name;
        uint64_t limit;
        bool committedOnly;
    };
    for (const Kind& k : {Kind{"riff", WavFileWriter::kRiffLimit, false}, Kind{"rf64", 2000, false},
                          Kind{"mid-recording", WavFileWriter::kRiffLimit, true}}) {
        SCOPED_TRACE(k.name);
        const QString path = dir.filePath(QString(k.name) + ".wav"), copy = path + ".copy.wav";
        WavFileWriter wav(k.limit);
        ASSERT_TRUE(wav.open(path));
        ASSERT_TRUE(wav.write(samples.data(), 3000));
        ASSERT_TRUE(wav.commit());
        if (k.committedOnly) {
            ASSERT_TRUE(wav.write(samples.data(), 500));
            ASSERT_TRUE(QFile::copy(path, copy));
        }
        ASSERT_TRUE(wav.close());
        std::string why;
        auto decoder = openDecoder((k.committedOnly ? copy : path).toStdString(), &why);
        ASSERT_TRUE(decoder) << why;
        EXPECT_EQ(decoder->info().frames, 3000);
        EXPECT_EQ(decoder->info().description, "PCM 44100 Hz 16 bit stereo");
        std::vector<float> got(samples.size());
        ASSERT_EQ(decoder->read(got.data(), 3000), 3000);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::lrint(got[i] * 32768), samples[i]) << i;
    }
}

} // namespace

// Found by the decoder's fuzzer: an MPEG stream whose format changes after its first frames. The
// decoder counted frames read in the old format wrongly and then read past the length it had reported.
// A stream that changes its format ends where it changes.
TEST(DecoderAccepted, AStreamThatChangesItsFormatIsReadToItsLengthAtMost) {
    const std::string path = SOURCE_DIR "/fuzz/corpus/decoder/format-change.mp3";
    const std::unique_ptr<Decoder> d = openDecoder(path);
    ASSERT_TRUE(d);
    std::vector<float> buffer(size_t(4096) * size_t(d->info().channels));
    int64_t total = 0;
    for (int k = 0; k < 16; ++k) {
        const int64_t n = d->read(buffer.data(), 4096);
        if (n <= 0) break;
        total += n;
    }
    EXPECT_LE(total, d->info().frames);
    EXPECT_GT(total, 0);
}
