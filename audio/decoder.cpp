/*
 * Turns a path into a Decoder by content: sniffContent sorts the file into libsndfile, libmpg123
 * or refusal, and the libsndfile route is wrapped here in SndfileDecoder. openSndfile rejects MPEG
 * and out-of-range formats, trims ADPCM WAV to its fact count, and decodes a first block before
 * returning, so an unusable file fails at open rather than during playback. probeFile follows the
 * same route and keeps only the info.
 */
#include "audio/decoder.h"

#include "audio/audiofile.h"
#include "audio/decoder_mpeg.h"

#include <algorithm>
#include <cstdio>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace veltra::audio {

int64_t FileInfo::lengthMs() const {
    // Truncating integer milliseconds: 44100 frames at 44100 Hz give 1000, and 100 frames give 2.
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
    // bits stays 0 for codecs without a fixed sample width (GSM, Vorbis, Opus, others); the
    // description then leaves the bit count out.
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
    // The FLAC container overrides the PCM name that its subtype alone would give.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) codec = "FLAC";
}

class SndfileDecoder final : public Decoder {
  public:
    // Takes over file and fd (libsndfile reads fd but leaves closing it to us).
    SndfileDecoder(SNDFILE* file, int fd, const SF_INFO& sf, int64_t frames) : m_file(file), m_fd(fd) {
        m_info.frames = frames;
        m_info.sampleRate = sf.samplerate;
        m_info.channels = sf.channels;
        std::string codec;
        int bits = 0;
        describeCodec(sf.format, codec, bits);
        // For example, "PCM 44100 Hz 16 bit stereo", or "GSM 6.10 8000 Hz mono" when there are no
        // bits.
        m_info.description = codec + " " + std::to_string(sf.samplerate) + " Hz " +
                             (bits > 0 ? std::to_string(bits) + " bit " : std::string()) +
                             channelText(sf.channels);
    }
    ~SndfileDecoder() override {
        sf_close(m_file);
        ::close(m_fd);
    }

    bool seek(int64_t frame) override {
        // Clamping to frames allows a seek to the very end, after which read returns 0.
        frame = std::clamp<int64_t>(frame, 0, m_info.frames);
        if (sf_seek(m_file, frame, SEEK_SET) < 0) return false;
        m_pos = frame;
        return true;
    }
    int64_t read(float* out, int64_t frames) override {
        // Caps reads at m_info.frames, which may be shorter than libsndfile's own count after the
        // fact trim, so block padding is never returned.
        frames = std::min(frames, m_info.frames - m_pos);
        if (frames <= 0) return 0;
        const sf_count_t got = sf_readf_float(m_file, out, frames);
        if (got <= 0) return 0;
        m_pos += got;
        return got;
    }

  private:
    SNDFILE* m_file;
    int m_fd;
    int64_t m_pos = 0;
};

// Opens the libsndfile container in file; nullptr with the reason in why.
std::unique_ptr<Decoder> openSndfile(AudioFile& file, const Content& content, std::string& why) {
    SF_INFO sf{};
    // SF_FALSE leaves the fd open when libsndfile closes; the SndfileDecoder destructor closes it.
    SNDFILE* handle = sf_open_fd(file.fd(), SFM_READ, &sf, SF_FALSE);
    if (!handle) {
        // The prefix names the WAV codec when the content check saw a RIFF WAVE header;
        // sf_strerror(nullptr) adds libsndfile's reason for the failed open.
        char codec[48] = "damaged audio file: ";
        if (content.riffWave)
            std::snprintf(codec, sizeof codec,
                          "damaged or unsupported WAV (codec 0x%04x): ", content.wav.codec);
        why = codec + std::string(sf_strerror(nullptr));
        return nullptr;
    }
    const int major = sf.format & SF_FORMAT_TYPEMASK, sub = sf.format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_MPEG || sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II ||
        sub == SF_FORMAT_MPEG_LAYER_III) {
        // MPEG audio goes to libmpg123 only, by its content (see sniffContent).
        sf_close(handle);
        why = "MPEG audio in an unexpected container";
        return nullptr;
    }
    if (sf.samplerate < kMinFileRate || sf.samplerate > kMaxFileRate || sf.channels < 1 ||
        sf.channels > kMaxFileChannels) {
        sf_close(handle);
        why = "unplayable format: " + std::to_string(sf.channels) + " channels at " +
              std::to_string(sf.samplerate) + " Hz";
        return nullptr;
    }
    int64_t frames = sf.frames;
    if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) &&
        (sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM)) {
        // Block codecs decode to a whole number of blocks; the "fact" count is the true length. Trust it
        // only where it lies within the last block (some writers store other numbers there).
        const int64_t fact = content.wav.factFrames;
        // For example, with samplesPerBlock 1024 and 10240 decoded frames, a fact count of 9500
        // lies in the last block and becomes the length, while 5000 is ignored.
        if (fact > 0 && fact < frames && fact > frames - content.wav.samplesPerBlock) frames = fact;
    }
    if (frames <= 0) {
        sf_close(handle);
        why = "no audio in the file";
        return nullptr;
    }
    // The decoder now owns handle and fd; any later nullptr return destroys it and closes both.
    auto decoder = std::make_unique<SndfileDecoder>(handle, file.release(), sf, frames);
    // The first frames must decode: a file that yields nothing is refused rather than ending at once.
    std::vector<float> first(size_t(1024) * size_t(sf.channels));
    // The test read moves the position, so the decoder is sought back to 0 for the caller.
    if (decoder->read(first.data(), 1024) <= 0 || !decoder->seek(0)) {
        why = "no audio could be decoded";
        return nullptr;
    }
    return decoder;
}

} // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string* why) {
    std::string reason;
    std::unique_ptr<Decoder> decoder;
    AudioFile file;
    if (file.open(path, reason)) {
        const Content content = sniffContent(file);
        switch (content.kind) {
        case Content::Sndfile:
            decoder = openSndfile(file, content, reason);
            break;
        case Content::Mpeg:
            // The MPEG decoder takes over the fd and decodes only the byte range the content check
            // found.
            decoder = openMpegDecoder(file.release(), content.mpegBegin, content.mpegEnd, reason);
            break;
        case Content::Unknown:
            reason = content.why;
            break;
        }
    }
    // why is left empty on success.
    if (why) *why = decoder ? std::string() : reason;
    return decoder;
}

FileInfo probeFile(const std::string& path, std::string* why) {
    auto decoder = openDecoder(path, why);
    // The decoder, and with it the file, is closed when this returns.
    return decoder ? decoder->info() : FileInfo{};
}

} // namespace veltra::audio
