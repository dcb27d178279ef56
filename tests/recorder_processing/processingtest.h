// The processing tests' fixture: a track folder of its own, a tone track, the pipeline run with the
// fixture's Cancel flag; and reading and writing WAVE files sample by sample.
#pragma once

#include "audio/audiotestutil.h"
#include "audio/decoder.h"
#include "common/library.h"
#include "recorder/processing/pipeline.h"
#include "recorder/processing/waveform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <random>
#include <sndfile.h>

namespace veltra::test {

namespace at = veltra::audio::test;
using namespace veltra::rec;

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void put16(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
inline void put32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A PCM WAVE file of exactly these samples (16 or 8 bits, interleaved).
inline void writePcm(const QString& path, int channels, int bits, const std::vector<int>& samples) {
    QByteArray data;
    for (int s : samples) {
        if (bits == 16)
            put16(data, s);
        else
            data.append(char(s));
    }
    QByteArray h("RIFF");
    put32(h, uint32_t(36 + data.size()));
    h.append("WAVEfmt ");
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, 44100);
    put32(h, uint32_t(44100 * channels * bits / 8));
    put16(h, channels * bits / 8);
    put16(h, bits);
    h.append("data");
    put32(h, uint32_t(data.size()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + data);
}

// The samples of a PCM WAVE file written by writePcm or by the pipeline (a 44-byte header).
inline std::vector<int> samplesOf(const QString& path, int bits) {
    const QByteArray b = bytesOf(path);
    std::vector<int> out;
    for (qsizetype i = 44; i + (bits / 8) <= b.size(); i += bits / 8) {
        if (bits == 16)
            out.push_back(int16_t(uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8))));
        else
            out.push_back(uint8_t(b[i]));
    }
    return out;
}

// Decodes a file through the audio layer as 16-bit samples (the preview player's view of it).
inline std::vector<int16_t> decode(const QString& path, audio::FileInfo* info = nullptr) {
    auto d = audio::openDecoder(path.toStdString());
    if (!d) return {};
    if (info) *info = d->info();
    std::vector<float> buf(size_t(4096) * size_t(d->info().channels));
    std::vector<int16_t> out;
    for (;;) {
        const int64_t n = d->read(buf.data(), 4096);
        if (n <= 0) break;
        for (int64_t i = 0; i < n * d->info().channels; ++i)
            out.push_back(int16_t(std::clamp(std::lround(buf[size_t(i)] * 32768.0f), -32768L, 32767L)));
    }
    return out;
}

// libsndfile's major and sub-format of a file (0 when it cannot read it).
inline int sndfileFormatOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    return info.format;
}

inline int peakOf(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s)
        p = std::max(p, std::abs(int(v)));
    return p;
}

class Processing : public ::testing::Test {
  protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The track: a 3-second 1 kHz tone at a quarter of full scale, 44100 Hz stereo 16 bits.
    QString tone(const char* name = "1.wav", double seconds = 3.0) {
        const QString p = path(name);
        EXPECT_TRUE(
            at::writeWav16(p.toStdString(), 44100, 2, int64_t(seconds * 44100), at::sine(1000, 44100, 0.25)));
        return p;
    }
    QStringList workingFilesLeft() const {
        return QDir(dir.path()).entryList({QStringLiteral("*.~"), QStringLiteral("*.tmp")}, QDir::Files);
    }
    PipelineOutcome run(PipelineRequest req, PipelineObserver obs = {}) {
        if (!obs.cancel) obs.cancel = &cancel;
        return runPipeline(req, obs);
    }

    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
};

} // namespace veltra::test
