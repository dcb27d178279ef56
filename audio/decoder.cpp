#include "audio/decoder.h"

#include "audio/decoder_mpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sndfile.h>

namespace veltra::audio {

int64_t FileInfo::lengthMs() const {
    return usable() ? frames * 1000 / sampleRate : 0;
}

namespace {

std::string channelText(int channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

// Codec name and bits per sample of a libsndfile format.
void describeCodec(int format, std::string& codec, int& bits) {
    bits = 0;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        codec = "PCM";
        bits = 8;
        break;
    case SF_FORMAT_PCM_16:
        codec = "PCM";
        bits = 16;
        break;
    case SF_FORMAT_PCM_24:
        codec = "PCM";
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
        codec = "PCM";
        bits = 32;
        break;
    case SF_FORMAT_FLOAT:
        codec = "IEEE float";
        bits = 32;
        break;
    case SF_FORMAT_DOUBLE:
        codec = "IEEE float";
        bits = 64;
        break;
    case SF_FORMAT_ULAW:
        codec = "u-Law";
        bits = 8;
        break;
    case SF_FORMAT_ALAW:
        codec = "A-Law";
        bits = 8;
        break;
    case SF_FORMAT_IMA_ADPCM:
        codec = "IMA ADPCM";
        bits = 4;
        break;
    case SF_FORMAT_MS_ADPCM:
        codec = "MS ADPCM";
        bits = 4;
        break;
    case SF_FORMAT_GSM610:
        codec = "GSM 6.10";
        break;
    case SF_FORMAT_G721_32:
        codec = "G.721 ADPCM";
        bits = 4;
        break;
    case SF_FORMAT_VORBIS:
        codec = "Vorbis";
        break;
    case SF_FORMAT_OPUS:
        codec = "Opus";
        break;
    default:
        codec = "Audio";
        break;
    }
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) codec = "FLAC";
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The frame count of a WAV file's "fact" chunk, or -1, and the samples per block of its format chunk.
// Block codecs (ADPCM) decode to a whole number of blocks; the fact count is the true length.
int64_t wavFactFrames(const std::string& path, int& samplesPerBlock) {
    samplesPerBlock = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    int64_t result = -1;
    unsigned char head[12];
    if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        unsigned char chunk[8];
        for (int guard = 0; guard < 64 && std::fread(chunk, 1, 8, f) == 8; ++guard) {
            const uint32_t size = le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 20) {
                unsigned char fmt[20];
                if (std::fread(fmt, 1, 20, f) != 20) break;
                samplesPerBlock = fmt[18] | fmt[19] << 8;
                if (std::fseek(f, long(size) + long(size & 1) - 20, SEEK_CUR) != 0) break;
                continue;
            }
            if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4) {
                unsigned char count[4];
                if (std::fread(count, 1, 4, f) == 4) result = le32(count);
                break;
            }
            if (std::fseek(f, long(size) + long(size & 1), SEEK_CUR) != 0) break;
        }
    }
    std::fclose(f);
    return result;
}

class SndfileDecoder final : public Decoder {
  public:
    SndfileDecoder(SNDFILE* file, const SF_INFO& sf, int64_t frames) : m_file(file) {
        m_info.frames = frames;
        m_info.sampleRate = sf.samplerate;
        m_info.channels = sf.channels;
        std::string codec;
        int bits = 0;
        describeCodec(sf.format, codec, bits);
        m_info.description = codec + " " + std::to_string(sf.samplerate) + " Hz " +
                             (bits > 0 ? std::to_string(bits) + " bit " : std::string()) +
                             channelText(sf.channels);
    }
    ~SndfileDecoder() override { sf_close(m_file); }

    bool seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, m_info.frames);
        if (sf_seek(m_file, frame, SEEK_SET) < 0) return false;
        m_pos = frame;
        return true;
    }
    int64_t read(float* out, int64_t frames) override {
        frames = std::min(frames, m_info.frames - m_pos);
        if (frames <= 0) return 0;
        const sf_count_t got = sf_readf_float(m_file, out, frames);
        if (got <= 0) return 0;
        m_pos += got;
        return got;
    }

  private:
    SNDFILE* m_file;
    int64_t m_pos = 0;
};

} // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path) {
    SF_INFO sf{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sf);
    if (file) {
        const int major = sf.format & SF_FORMAT_TYPEMASK;
        if (major != SF_FORMAT_MPEG) {
            int64_t frames = sf.frames;
            const int sub = sf.format & SF_FORMAT_SUBMASK;
            if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) &&
                (sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM)) {
                // Trust the count only where it lies within the last block (some writers store other
                // numbers there).
                int samplesPerBlock = 0;
                const int64_t fact = wavFactFrames(path, samplesPerBlock);
                if (fact > 0 && fact < frames && fact > frames - samplesPerBlock) frames = fact;
            }
            if (frames <= 0 || sf.samplerate <= 0 || sf.channels <= 0) {
                sf_close(file);
                return nullptr;
            }
            return std::make_unique<SndfileDecoder>(file, sf, frames);
        }
        sf_close(file);
    }
    // Not a file libsndfile decodes itself (or MPEG audio, which goes to libmpg123 for its exact length
    // and sample-exact seeking).
    return openMpegDecoder(path);
}

FileInfo probeFile(const std::string& path) {
    auto decoder = openDecoder(path);
    return decoder ? decoder->info() : FileInfo{};
}

} // namespace veltra::audio
