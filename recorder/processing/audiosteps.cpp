/*
 * Provides low-level steps on audio files: WAVE inspection, decoding to PCM, peak search, gain
 * normalization, range trimming, whole-file copy and folder sync. PCM input goes through openPcm,
 * which keeps an open descriptor together with the data chunk's offset and its size in whole
 * frames. The steps then read blocks with pread at absolute offsets and write them through
 * PcmWriter. PcmWriter writes a provisional header at open and the final sizes at finish. Each
 * long loop checks StepControl for cancellation before every block and advances a Gauge by the
 * bytes or frames done.
 */
#include "recorder/processing/audiosteps.h"

#include "audio/audiofile.h"
#include "audio/decoder.h"
#include "recorder/processing/stepsupport.h"
#include "recorder/processing/systemcalls.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace veltra::rec {

using namespace steps;

namespace {

// Blocks of 16 x 4096 bytes: the same samples as 4096-byte blocks, a sixteenth of the system calls.
constexpr int64_t kBlockBytes = 16 * 4096;

// A PCM WAVE file opened for reading its samples.
struct PcmSource {
    // Owns the descriptor taken from the AudioFile; the reads below use pread on it at absolute
    // offsets.
    Fd fd;
    int codec = 0, channels = 0, rate = 0, bits = 0;
    // dataOffset is the byte position of the first sample. dataBytes is the byte count of the
    // samples, trimmed by openPcm to whole frames.
    int64_t dataOffset = 0, dataBytes = 0;
    // Bytes per frame are the bits rounded up to whole bytes, times the channels; 2 channels of 24
    // bits give 6.
    int frameBytes() const { return channels * ((bits + 7) / 8); }
};

// Opens path as a WAVE file; false with why when it is none.
bool openWave(const QString& path, PcmSource& src, QString& why) {
    audio::AudioFile file;
    std::string reason;
    if (!file.open(local(path), reason)) {
        why = QString::fromStdString(reason);
        return false;
    }
    // The content is judged by its bytes, not its name. A file with no format chunk or no data
    // chunk is refused.
    const audio::Content c = audio::sniffContent(file);
    if (!c.riffWave || !c.wav.hasFormat || c.wav.dataOffset < 0) {
        why = QStringLiteral("not a WAVE file");
        return false;
    }
    src.codec = c.wav.codec;
    src.channels = c.wav.channels;
    src.rate = int(c.wav.sampleRate);
    src.bits = c.wav.bits;
    src.dataOffset = c.wav.dataOffset;
    src.dataBytes = c.wav.dataBytes;
    // The descriptor moves from file into src, so it stays open after file is destroyed.
    src.fd.reset(file.release());
    return true;
}

bool openPcm(const QString& path, PcmSource& src, QString& why) {
    if (!openWave(path, src, why)) return false;
    // Tag 1 with 8, 16, 24 or 32 bits, or tag 3 with 32-bit floats, are the only layouts the steps
    // below can read.
    const bool integer =
        src.codec == 1 && (src.bits == 8 || src.bits == 16 || src.bits == 24 || src.bits == 32);
    const bool floating = src.codec == 3 && src.bits == 32;
    if (!(integer || floating) || src.channels < 1 || src.rate <= 0) {
        why = QStringLiteral("not a PCM WAVE file of 8, 16, 24 or 32 bits");
        return false;
    }
    // A partial frame at the end is dropped: 1003 bytes of 4-byte frames become 1000.
    src.dataBytes -= src.dataBytes % src.frameBytes(); // whole frames only
    return true;
}

// pread reads at an absolute offset and leaves the file position alone. A read cut by a signal is
// retried. A zero read (end of file before n bytes) or an error gives false.
bool readFully(int fd, char* buf, int64_t n, int64_t at) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, buf, size_t(n), at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        buf += r;
        n -= r;
        at += r;
    }
    return true;
}

// Writes at the file position, retrying on EINTR, until all n bytes are out; a zero or failing
// write gives false.
bool writeFully(int fd, const char* buf, int64_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, buf, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        buf += w;
        n -= w;
    }
    return true;
}

// A new PCM WAVE file: a 44-byte header whose sizes are written when the file is finished.
class PcmWriter {
  public:
    // codec: 1 (integer PCM) or 3 (32-bit float)
    bool open(const QString& path, int channels, int rate, int bits, QString& why, int codec = 1) {
        // The header is written at once with a data size of zero, so the samples that follow start
        // at byte 44.
        m_codec = codec;
        m_channels = channels;
        m_rate = rate;
        m_bits = bits;
        m_fd.reset(::open(local(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (m_fd.get() < 0) {
            why = QStringLiteral("cannot create %1: %2").arg(path, errnoText());
            return false;
        }
        return header(why);
    }
    bool write(const char* bytes, int64_t n, QString& why) {
        if (!writeFully(m_fd.get(), bytes, n)) {
            why = QStringLiteral("cannot write: %1").arg(errnoText());
            return false;
        }
        // m_data counts the sample bytes for the sizes that finish writes.
        m_data += uint64_t(n);
        return true;
    }
    // Writes the sizes and flushes the file to disk.
    bool finish(QString& why) {
        // The RIFF size field is 32 bits and holds 36 plus the data bytes, so the data can be at
        // most 0xFFFFFFFF - 36 bytes.
        if (m_data > 0xFFFFFFFFull - 36) {
            why = QStringLiteral("the result would be larger than a WAVE file can hold");
            return false;
        }
        // The header is rewritten in place at byte 0 with the final sizes, and fsync puts the file
        // on disk before success is reported. header sets why itself; after a failed seek or fsync
        // the text comes from errno.
        if (::lseek(m_fd.get(), 0, SEEK_SET) != 0 || !header(why) || ::fsync(m_fd.get()) != 0) {
            if (why.isEmpty()) why = QStringLiteral("cannot write: %1").arg(errnoText());
            return false;
        }
        // Closing here means a finished writer no longer holds the file.
        m_fd.reset();
        return true;
    }

  private:
    bool header(QString& why) {
        std::array<char, 44> h{};
        const int frame = m_channels * ((m_bits + 7) / 8);
        std::memcpy(h.data(), "RIFF", 4);
        // 36 counts the bytes after this field other than the data: "WAVE", the 24-byte format
        // chunk and the 8-byte data chunk head.
        put32(h.data() + 4, uint32_t(36 + m_data));
        std::memcpy(h.data() + 8, "WAVEfmt ", 8);
        put32(h.data() + 16, 16);
        put16(h.data() + 20, uint32_t(m_codec));
        put16(h.data() + 22, uint32_t(m_channels));
        put32(h.data() + 24, uint32_t(m_rate));
        // The byte rate and block align follow from the frame size: 44100 Hz stereo at 16 bits
        // gives 4-byte frames and 176400 bytes a second.
        put32(h.data() + 28, uint32_t(m_rate * frame));
        put16(h.data() + 32, uint32_t(frame));
        put16(h.data() + 34, uint32_t(m_bits));
        std::memcpy(h.data() + 36, "data", 4);
        put32(h.data() + 40, uint32_t(m_data));
        if (!writeFully(m_fd.get(), h.data(), 44)) {
            why = QStringLiteral("cannot write: %1").arg(errnoText());
            return false;
        }
        return true;
    }

    Fd m_fd;
    int m_codec = 1, m_channels = 2, m_rate = 44100, m_bits = 16;
    uint64_t m_data = 0;
};

// A little-endian integer sample of 8 (unsigned, around 128), 16, 24 or 32 bits, as a signed number.
int64_t integerAt(const unsigned char* p, int bits) {
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned around 128: byte 0 gives -128 and 255 gives 127.
        return int64_t(p[0]) - 128;
    case 16:
        return int16_t(uint16_t(p[0] | p[1] << 8));
    case 24:
        // The three bytes fill the top of a 32-bit word, and the shift right by 8 brings the sign
        // down: FF FF FF gives -1.
        return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    default:
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
}

float floatAt(const unsigned char* p) {
    // The value is assembled from bytes and copied into a float, so the result does not depend on
    // host byte order or alignment.
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float v = 0;
    std::memcpy(&v, &bits, 4);
    return v;
}

int16_t toPcm16(float x) {
    // Full scale is 32768: 1.0 becomes 32768 and is clamped to 32767, while -1.0 gives -32768.
    const float v = std::nearbyint(x * 32768.0f);
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

} // namespace

// Returns the format tag of a WAVE file, or -1 when the file is not one. The PCM limits of openPcm
// are not checked here.
int waveFormatTag(const QString& path) {
    PcmSource src;
    QString why;
    return openWave(path, src, why) ? src.codec : -1;
}

// True when the file passes every check of openPcm.
bool isWorkingPcm(const QString& path) {
    PcmSource src;
    QString why;
    return openPcm(path, src, why);
}

StepOutcome decompressFile(const QString& srcPath, const QString& dst, const StepControl& control,
                           const PcmTarget& target) {
    std::string reason;
    const std::unique_ptr<audio::Decoder> decoder = audio::openDecoder(local(srcPath), &reason);
    if (!decoder) return notDone(QStringLiteral("cannot decode: %1").arg(QString::fromStdString(reason)));
    const audio::FileInfo info = decoder->info();
    QString why;
    PcmWriter out;
    // The target gets 16-bit or 24-bit samples; bytes is the width of one sample.
    const int channels = target.channels, rate = target.rate, bytes = target.bits == 24 ? 3 : 2;
    if (channels < 1 || rate <= 0 || (target.bits != 16 && target.bits != 24))
        return notDone(QStringLiteral("no such decompression target"));
    if (!out.open(dst, channels, rate, target.bits, why)) return notDone(why);

    // A resampler is made only when the decoder's rate differs from the target's; otherwise frames
    // go straight to the writer.
    soxr_t resampler = nullptr;
    if (info.sampleRate != rate) {
        soxr_error_t error = nullptr;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler =
            soxr_create(info.sampleRate, rate, unsigned(channels), &error, nullptr, &quality, nullptr);
        if (!resampler) return notDone(QStringLiteral("cannot resample: %1").arg(QString::fromLatin1(error)));
    }
    // Frees the resampler on every return below, including the error ones.
    struct Free {
        soxr_t r;
        ~Free() {
            if (r) soxr_delete(r);
        }
    } freeResampler{resampler};

    constexpr int64_t kFrames = 2500; // 10 000 bytes of the result a block
    // in holds one block of decoded frames in the source's channels; stereo holds the same frames
    // mapped to the target's channels.
    std::vector<float> in(size_t(kFrames * info.channels)), stereo(size_t(kFrames * channels));
    // Gives room for eight output frames per input frame of a block, plus a margin, for the
    // resampler's output from one call.
    std::vector<float> resampled(size_t(kFrames * channels * 8 + 64));
    // Sized for the largest put: every float of resampled at the target width.
    std::vector<char> pcm(resampled.size() * size_t(bytes));
    Gauge gauge(control, info.frames, true);
    int64_t done = 0;
    // put converts n frames to the target width in little-endian order and writes them. It returns
    // false and leaves the reason in why.
    auto put = [&](const float* frames, size_t n) {
        for (size_t i = 0; i < n * size_t(channels); ++i) {
            if (bytes == 2) {
                put16(pcm.data() + 2 * i, uint16_t(toPcm16(frames[i])));
            } else {
                // For 24 bits, samples are scaled by 2^23 and clamped, so 1.0 becomes 8388607.
                const float v = std::clamp(std::nearbyint(frames[i] * 8388608.0f), -8388608.0f, 8388607.0f);
                const auto u = uint32_t(int32_t(v));
                pcm[3 * i] = char(u & 0xFF);
                pcm[3 * i + 1] = char((u >> 8) & 0xFF);
                pcm[3 * i + 2] = char((u >> 16) & 0xFF);
            }
        }
        return out.write(pcm.data(), int64_t(n) * channels * bytes, why);
    };
    for (;;) {
        if (control.cancelled()) return aborted();
        const int64_t got = decoder->read(in.data(), kFrames);
        for (int64_t f = 0; f < got; ++f) {
            // Mono doubled for two channels; channels beyond the target's left out.
            const float* s = in.data() + f * info.channels;
            // A mono source going to two channels reads s[0] twice; a six-channel source going to
            // two reads s[0] and s[1].
            for (int c = 0; c < channels; ++c)
                stereo[size_t(f * channels + c)] = s[std::min(c, info.channels - 1)];
        }
        if (!resampler) {
            if (got == 0) break;
            if (!put(stereo.data(), size_t(got))) return notDone(why);
        } else {
            // At the end, a null input drains the resampler.
            const size_t capacity = resampled.size() / size_t(channels);
            size_t produced = 0;
            // got frames go in, and the resampler writes at most capacity frames into resampled.
            const soxr_error_t e = soxr_process(resampler, got > 0 ? stereo.data() : nullptr, size_t(got),
                                                nullptr, resampled.data(), capacity, &produced);
            if (e) return notDone(QStringLiteral("cannot resample: %1").arg(QString::fromLatin1(e)));
            if (produced > 0 && !put(resampled.data(), produced)) return notDone(why);
            // The loop ends only when the input is exhausted and the drain has produced nothing
            // more.
            if (got == 0 && produced == 0) break;
        }
        // done counts source frames, to match the gauge's total taken from info.frames.
        done += got;
        gauge.set(done);
    }
    if (!out.finish(why)) return notDone(why);
    // A source that decoded no frames is reported as not done, after the writer has finished the
    // file.
    return done > 0 ? StepOutcome{StepResult::Done, {}} : notDone(QStringLiteral("no audio decoded"));
}

PeakOutcome searchPeak(const QString& path, const StepControl& control) {
    PeakOutcome r;
    PcmSource src;
    QString why;
    if (!openPcm(path, src, why)) {
        r.error = why;
        return r;
    }
    // width is the bytes per sample on the integer paths.
    const int width = src.bits / 8;
    const bool floating = src.codec == 3;
    // Blocks hold a whole number of frames, so no sample is split across blocks: 65536 bytes of
    // 6-byte frames give 65532.
    std::vector<char> buf(size_t(kBlockBytes - kBlockBytes % src.frameBytes()));
    Gauge gauge(control, src.dataBytes);
    int64_t peak = 0;
    double floatPeak = 0;
    for (int64_t done = 0; done < src.dataBytes;) {
        if (control.cancelled()) {
            r.result = StepResult::Aborted;
            return r;
        }
        const int64_t n = std::min<int64_t>(int64_t(buf.size()), src.dataBytes - done);
        if (!readFully(src.fd.get(), buf.data(), n, src.dataOffset + done)) {
            r.error = QStringLiteral("cannot read: %1").arg(errnoText());
            return r;
        }
        const auto* s = reinterpret_cast<const unsigned char*>(buf.data());
        if (floating) {
            for (int64_t i = 0; i < n; i += 4) // a NaN never becomes the peak
                floatPeak = std::max(floatPeak, double(std::fabs(floatAt(s + i))));
        } else if (src.bits == 16) {
            // For 16 bits, only the lowest and highest values are tracked, and the peak is the
            // larger of -lo and hi; a low of -32768 gives 32768.
            int lo = 0, hi = 0;
            for (int64_t i = 0; i < n; i += 2) {
                const int v = int16_t(uint16_t(s[i] | (s[i + 1] << 8)));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            peak = std::max<int64_t>({peak, -int64_t(lo), int64_t(hi)});
        } else {
            for (int64_t i = 0; i < n; i += width)
                peak = std::max(peak, std::abs(integerAt(s + i, src.bits)));
        }
        done += n;
        gauge.set(done);
    }
    // r.peak is set only for integer files. For floats, a peak of 0.5 gives a gain of 2.
    if (floating) {
        // Full scale of a float sample is 1.0.
        if (floatPeak == 0) {
            r.error = QStringLiteral("the file is silent");
            return r;
        }
        if (floatPeak >= 1.0) return r;
        r.gain = 1.0L / static_cast<long double>(floatPeak);
        r.result = StepResult::Done;
        return r;
    }
    r.peak = peak;
    // The positive full scale is 32767 for 16 bits and 8388607 for 24. A 16-bit peak of 16384
    // gives a gain of 32767 / 16384, about 1.99994.
    const int64_t fullScale = (int64_t(1) << (src.bits - 1)) - 1;
    if (peak == 0) {
        r.error = QStringLiteral("the file is silent");
        return r;
    }
    if (peak >= fullScale) return r; // already at full scale: not done, no error
    r.gain = static_cast<long double>(fullScale) / static_cast<long double>(peak);
    r.result = StepResult::Done;
    return r;
}

StepOutcome normalizeFile(const QString& srcPath, const QString& dst, long double gain,
                          const StepControl& control) {
    PcmSource src;
    QString why;
    if (!openPcm(srcPath, src, why)) return notDone(why);
    const int width = src.bits / 8;
    const bool floating = src.codec == 3;
    // 8 and 16 bits: every sample value's result, computed once: s x gain in extended precision,
    // rounded to the nearest (ties to even, the default rounding), then limited to the sample range.
    // 24 and 32 bits: the same sum for each sample. Floats: s x gain.
    std::vector<int16_t> table(src.bits == 16 && !floating ? 65536 : src.bits == 8 ? 256 : 0);
    if (src.bits == 16) {
        for (int s = -32768; s <= 32767; ++s) {
            const long double v = std::nearbyintl(static_cast<long double>(s) * gain);
            table[size_t(s + 32768)] = int16_t(std::clamp<long double>(v, -32768.0L, 32767.0L));
        }
    } else if (src.bits == 8) {
        for (int s = 0; s < 256; ++s) {
            const long double v = std::nearbyintl(static_cast<long double>(s - 128) * gain);
            // The 8-bit table holds the unsigned byte, which is the result plus 128.
            table[size_t(s)] = int16_t(std::clamp<long double>(v, -128.0L, 127.0L) + 128);
        }
    }
    // The sample range for 24 and 32 bits: -8388608 to 8388607, or -2^31 to 2^31 - 1.
    const long double lowest = -std::ldexp(1.0L, src.bits - 1), highest = -lowest - 1;
    PcmWriter out;
    // The result keeps the source's channels, rate, bits and format tag.
    if (!out.open(dst, src.channels, src.rate, src.bits, why, src.codec)) return notDone(why);
    std::vector<char> buf(size_t(kBlockBytes - kBlockBytes % src.frameBytes()));
    Gauge gauge(control, src.dataBytes);
    for (int64_t done = 0; done < src.dataBytes;) {
        if (control.cancelled()) return aborted();
        const int64_t n = std::min<int64_t>(int64_t(buf.size()), src.dataBytes - done);
        if (!readFully(src.fd.get(), buf.data(), n, src.dataOffset + done))
            return notDone(QStringLiteral("cannot read: %1").arg(errnoText()));
        auto* s = reinterpret_cast<unsigned char*>(buf.data());
        // Each block is changed in the buffer and then written as it stands.
        if (floating) {
            for (int64_t i = 0; i < n; i += 4) {
                const float v = float(static_cast<long double>(floatAt(s + i)) * gain);
                uint32_t bits = 0;
                std::memcpy(&bits, &v, 4);
                put32(reinterpret_cast<char*>(s + i), bits);
            }
        } else if (src.bits == 16) {
            for (int64_t i = 0; i < n / 2; ++i) {
                const uint16_t u = uint16_t(s[2 * i] | (s[2 * i + 1] << 8));
                // Flipping the top bit turns the signed value into its table index: 0x8000
                // (-32768) gives 0, and 0 gives 32768.
                const auto v = uint16_t(table[size_t(uint16_t(u ^ 0x8000))]);
                s[2 * i] = uint8_t(v & 0xFF);
                s[2 * i + 1] = uint8_t(v >> 8);
            }
        } else if (src.bits == 8) {
            for (int64_t i = 0; i < n; ++i)
                s[i] = uint8_t(table[s[i]]);
        } else {
            for (int64_t i = 0; i < n; i += width) {
                const long double v =
                    std::nearbyintl(static_cast<long double>(integerAt(s + i, src.bits)) * gain);
                // The low width bytes of the clamped value, in little-endian order, are its
                // two's-complement form at the sample width.
                const auto u = uint64_t(int64_t(std::clamp(v, lowest, highest)));
                for (int b = 0; b < width; ++b)
                    s[i + b] = uint8_t((u >> (8 * b)) & 0xFF);
            }
        }
        if (!out.write(buf.data(), n, why)) return notDone(why);
        done += n;
        gauge.set(done);
    }
    if (!out.finish(why)) return notDone(why);
    return finished();
}

StepOutcome keepRangeOfFile(const QString& srcPath, const QString& dst, int64_t startMs, int64_t endMs,
                            const StepControl& control) {
    PcmSource src;
    QString why;
    if (!openPcm(srcPath, src, why)) return notDone(why);
    const int64_t frameBytes = src.frameBytes();
    const int64_t frames = src.dataBytes / frameBytes;
    // Milliseconds become frames by truncation: 1500 ms at 44100 Hz is frame 66150. Both ends are
    // clamped into the data, and an end before the start gives an empty file.
    const int64_t first = std::clamp<int64_t>(startMs * src.rate / 1000, 0, frames);
    const int64_t last = std::clamp<int64_t>(endMs * src.rate / 1000, first, frames);
    PcmWriter out;
    if (!out.open(dst, src.channels, src.rate, src.bits, why, src.codec)) return notDone(why);
    std::vector<char> buf(size_t(kBlockBytes - kBlockBytes % frameBytes));
    const int64_t total = (last - first) * frameBytes;
    Gauge gauge(control, total);
    for (int64_t done = 0; done < total;) {
        if (control.cancelled()) return aborted();
        const int64_t n = std::min<int64_t>(int64_t(buf.size()), total - done);
        // The samples are copied unchanged, starting first frames into the data.
        if (!readFully(src.fd.get(), buf.data(), n, src.dataOffset + first * frameBytes + done))
            return notDone(QStringLiteral("cannot read: %1").arg(errnoText()));
        if (!out.write(buf.data(), n, why)) return notDone(why);
        done += n;
        gauge.set(done);
    }
    if (!out.finish(why)) return notDone(why);
    return finished();
}

bool copyWholeFile(const QString& srcPath, const QString& dst, QString* why) {
    // Any failure removes dst, so the caller is left with no partial copy.
    auto fail = [&](const QString& text) {
        if (why) *why = text;
        ::unlink(local(dst).c_str());
        return false;
    };
    Fd in(::open(local(srcPath).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return fail(QStringLiteral("cannot read %1: %2").arg(srcPath, errnoText()));
    Fd out(::open(local(dst).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return fail(QStringLiteral("cannot create %1: %2").arg(dst, errnoText()));
    // A clone shares the source's blocks where the file system allows it. Otherwise
    // copy_file_range copies up to 1 GiB per call until it reports the end.
    if (::ioctl(out.get(), FICLONE, in.get()) != 0) {
        for (;;) {
            const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(1) << 30, 0);
            if (n == 0) break;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(QStringLiteral("cannot copy %1: %2").arg(srcPath, errnoText()));
        }
    }
    // fsync runs before success is reported, so the copy is on disk.
    if (::fsync(out.get()) != 0) return fail(QStringLiteral("cannot write %1: %2").arg(dst, errnoText()));
    return true;
}

// fsync on the folder puts the entries created or renamed in it on disk. An empty name means the
// current folder, and a folder that cannot be opened is ignored.
void syncFolder(const QString& folder) {
    Fd fd(::open(local(folder.isEmpty() ? QStringLiteral(".") : folder).c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

} // namespace veltra::rec
