// Test helpers of the audio layer: tone and ramp files written with libsndfile, MP3 through lame, and the
// measures the tests assert on (level, frequency by zero crossings, Goertzel power).
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace veltra::audio::test {

// A sample generator: value of channel ch at frame i, in -1...1.
using Signal = std::function<double(int64_t i, int ch)>;

inline Signal sine(double freq, int rate, double amplitude = 0.5) {
    return
        [=](int64_t i, int) { return amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate); };
}

// Left: a ramp that names the frame ((i mod 16384) - 8192) / 32768, exact through 16-bit PCM and the
// output's conversion; right: a constant 0.25 that marks every frame played.
inline Signal ramp() {
    return [](int64_t i, int ch) { return ch == 0 ? double((i % 16384) - 8192) / 32768.0 : 0.25; };
}
inline int64_t rampValue(int64_t frame) {
    return (frame % 16384) - 8192;
}

inline bool writeFile(const std::string& path, int format, int rate, int channels, int64_t frames,
                      const Signal& signal) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<double> block(size_t(4096) * size_t(channels));
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(4096, frames - done);
        for (int64_t i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                block[size_t(i * channels + ch)] = signal(done + i, ch);
        sf_writef_double(f, block.data(), n);
        done += n;
    }
    sf_close(f);
    return true;
}

inline bool writeWav16(const std::string& path, int rate, int channels, int64_t frames,
                       const Signal& signal) {
    return writeFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, frames, signal);
}

// An MP3 of the signal through lame (CBR 192 kbit/s, and lameOptions), false when lame is missing.
inline bool writeMp3(const std::string& path, int rate, int channels, int64_t frames, const Signal& signal,
                     const std::string& lameOptions = {}) {
    const std::string wav = path + ".src.wav";
    if (!writeWav16(wav, rate, channels, frames, signal)) return false;
    const std::string cmd =
        "lame --quiet -b 192 " + lameOptions + " '" + wav + "' '" + path + "' 2>/dev/null";
    const bool ok = std::system(cmd.c_str()) == 0;
    QFile::remove(QString::fromStdString(wav));
    return ok;
}

// Reads a WAV file as interleaved 16-bit samples.
inline std::vector<int16_t> readWav(const std::string& path, int* channels = nullptr, int* rate = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> data(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_short(f, data.data(), info.frames);
    data.resize(size_t(got) * size_t(info.channels));
    if (channels) *channels = info.channels;
    if (rate) *rate = info.samplerate;
    sf_close(f);
    return data;
}

// Measures over frames [from, to) of one channel of interleaved stereo 16-bit audio.
inline double rms(const std::vector<int16_t>& s, int64_t from, int64_t to, int ch = 0, int channels = 2) {
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = from; i < to && size_t(i * channels + ch) < s.size(); ++i, ++n) {
        const double v = s[size_t(i * channels + ch)] / 32768.0;
        sum += v * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

inline double zeroCrossingHz(const std::vector<int16_t>& s, int64_t from, int64_t to, int rate, int ch = 0,
                             int channels = 2) {
    int64_t first = -1, last = -1, count = 0;
    for (int64_t i = from + 1; i < to && size_t(i * channels + ch) < s.size(); ++i) {
        const int a = s[size_t((i - 1) * channels + ch)], b = s[size_t(i * channels + ch)];
        if (a < 0 && b >= 0) {
            if (first < 0) first = i;
            last = i;
            ++count;
        }
    }
    return count > 1 ? double(count - 1) * rate / double(last - first) : 0;
}

// Relative power of freq over frames [from, to) (Goertzel), amplitude-like scale 0...1.
inline double tonePower(const std::vector<int16_t>& s, int64_t from, int64_t to, double freq, int rate,
                        int ch = 0, int channels = 2) {
    const double w = 2 * std::numbers::pi * freq / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    int64_t n = 0;
    for (int64_t i = from; i < to && size_t(i * channels + ch) < s.size(); ++i, ++n) {
        const double s0 = s[size_t(i * channels + ch)] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (n == 0) return 0;
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / double(n);
}

} // namespace veltra::audio::test
