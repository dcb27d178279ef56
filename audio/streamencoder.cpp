/*
 * Turns 44.1 kHz 16-bit interleaved stereo into MP3 or Ogg Vorbis bytes behind the StreamEncoder
 * interface, and encodes whole WAVE files with it. makeStreamEncoder picks the encoder by format
 * and returns it only after its init has succeeded. Each encode call then appends to the caller's
 * vector, and finish appends what the codec still holds. The Vorbis encoder resamples with libsoxr
 * when the stream rate differs, and writes its header pages lazily before the first audio, so
 * every new encoder starts a fresh Ogg link.
 */
#include "audio/streamencoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <lame/lame.h>
#include <random>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

namespace veltra::audio {

namespace {

// The only input rate: encodeWaveFile refuses other files, and a different stream rate is
// converted by LAME or, for Vorbis, by libsoxr.
constexpr int kInputRate = 44100;

class Mp3Encoder final : public StreamEncoder {
  public:
    ~Mp3Encoder() override {
        if (m_lame) lame_close(m_lame);
    }
    // Sets up constant-bitrate stereo MP3 with no VBR info tag, and LAME resamples to p.sampleRate
    // itself. lame_init_params is where a bitrate and rate pair is refused; the handle is then
    // left to the destructor.
    bool init(const EncoderParams& p, std::string* error) {
        m_lame = lame_init();
        if (!m_lame) return fail(error, "the MP3 encoder could not start");
        lame_set_in_samplerate(m_lame, kInputRate);
        lame_set_num_channels(m_lame, 2);
        lame_set_out_samplerate(m_lame, p.sampleRate);
        lame_set_brate(m_lame, p.bitrate);
        lame_set_mode(m_lame, STEREO);
        lame_set_quality(m_lame, 5);
        lame_set_VBR(m_lame, vbr_off);
        lame_set_bWriteVbrTag(m_lame, 0);
        if (lame_init_params(m_lame) < 0)
            return fail(error, "the MP3 encoder does not take " + std::to_string(p.bitrate) + " kbit/s at " +
                                   std::to_string(p.sampleRate) + " Hz");
        return true;
    }
    // Grows out by the worst case and lets LAME write into that tail, then shrinks out to the n
    // bytes written; a negative n appends nothing.
    void encode(const int16_t* samples, int frames, std::vector<uint8_t>& out) override {
        // LAME's worst case: 1.25 x samples + 7200 bytes.
        const size_t room = size_t(frames) * 5 / 4 + 7200;
        const size_t at = out.size();
        out.resize(at + room);
        const int n = lame_encode_buffer_interleaved(m_lame, const_cast<short*>(samples), frames,
                                                     out.data() + at, int(room));
        out.resize(at + size_t(n > 0 ? n : 0));
    }
    void finish(std::vector<uint8_t>& out) override {
        const size_t at = out.size();
        out.resize(at + 7200);
        const int n = lame_encode_flush(m_lame, out.data() + at, 7200);
        out.resize(at + size_t(n > 0 ? n : 0));
    }

  private:
    static bool fail(std::string* error, const std::string& text) {
        if (error) *error = text;
        return false;
    }
    lame_global_flags* m_lame = nullptr;
};

class VorbisEncoder final : public StreamEncoder {
  public:
    ~VorbisEncoder() override {
        if (m_started) {
            ogg_stream_clear(&m_os);
            vorbis_block_clear(&m_vb);
            vorbis_dsp_clear(&m_vd);
            vorbis_comment_clear(&m_vc);
        }
        vorbis_info_clear(&m_vi);
        if (m_soxr) soxr_delete(m_soxr);
    }
    bool init(const EncoderParams& p, std::string* error) {
        vorbis_info_init(&m_vi);
        // A quality of -1 or more selects variable rate at quality/10 (4 gives 0.4); the default
        // of -2 selects the managed average bitrate in bit/s (128 gives 128000).
        const int ret = p.quality >= -1.0f
                            ? vorbis_encode_init_vbr(&m_vi, 2, p.sampleRate, p.quality / 10.0f)
                            : vorbis_encode_init(&m_vi, 2, p.sampleRate, -1, long(p.bitrate) * 1000, -1);
        if (ret != 0) {
            if (error)
                *error = "the Ogg Vorbis encoder does not take " + std::to_string(p.bitrate) + " kbit/s at " +
                         std::to_string(p.sampleRate) + " Hz";
            return false;
        }
        // A converter is made only when the rates differ. It takes interleaved int16 in and gives
        // split float32 out, so soxr writes straight into the per-channel buffers that
        // vorbis_analysis_buffer returns.
        if (p.sampleRate != kInputRate) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_S);
            const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t e = nullptr;
            m_soxr = soxr_create(kInputRate, p.sampleRate, 2, &e, &io, &q, nullptr);
            if (!m_soxr) {
                if (error) *error = "the sample rate converter could not start";
                return false;
            }
        }
        vorbis_comment_init(&m_vc);
        vorbis_comment_add_tag(&m_vc, "ENCODER", "VELTRA");
        if (!p.title.empty()) vorbis_comment_add_tag(&m_vc, "TITLE", p.title.c_str());
        vorbis_analysis_init(&m_vd, &m_vi);
        vorbis_block_init(&m_vd, &m_vb);
        std::random_device seed;
        ogg_stream_init(&m_os, int(seed() & 0x7fffffff));
        m_started = true;
        return true;
    }
    // Headers go out first, even for 0 frames. Without conversion, each sample is scaled by
    // 1/32768 into -1 to just under 1 and split by channel; with it, only the frames soxr produced
    // (done) reach the analysis.
    void encode(const int16_t* samples, int frames, std::vector<uint8_t>& out) override {
        headers(out);
        if (frames <= 0) return;
        if (!m_soxr) {
            float** buffer = vorbis_analysis_buffer(&m_vd, frames);
            for (int i = 0; i < frames; ++i) {
                buffer[0][i] = samples[2 * i] / 32768.0f;
                buffer[1][i] = samples[2 * i + 1] / 32768.0f;
            }
            vorbis_analysis_wrote(&m_vd, frames);
        } else {
            const size_t room = size_t(frames) * 2 + 64; // enough up to 88.2 kHz
            float** buffer = vorbis_analysis_buffer(&m_vd, int(room));
            float* planes[2] = {buffer[0], buffer[1]};
            size_t done = 0;
            soxr_process(m_soxr, samples, size_t(frames), nullptr, planes, room, &done);
            vorbis_analysis_wrote(&m_vd, int(done));
        }
        drain(out);
    }
    // Writing 0 frames marks the end of the stream, so drain sees the end-of-stream flag and
    // flushes the last partial pages.
    void finish(std::vector<uint8_t>& out) override {
        headers(out);
        vorbis_analysis_wrote(&m_vd, 0);
        drain(out);
    }

  private:
    void headers(std::vector<uint8_t>& out) {
        if (m_headersDone) return;
        m_headersDone = true;
        ogg_packet id, comment, code;
        vorbis_analysis_headerout(&m_vd, &m_vc, &id, &comment, &code);
        ogg_stream_packetin(&m_os, &id);
        ogg_stream_packetin(&m_os, &comment);
        ogg_stream_packetin(&m_os, &code);
        ogg_page page;
        // The header pages stand alone, so that audio begins on a page of its own.
        while (ogg_stream_flush(&m_os, &page) != 0)
            append(page, out);
    }
    // Turns every ready block into packets and pages. Full pages leave at once, and the granule
    // position of the last one is kept to time the forced flush.
    void drain(std::vector<uint8_t>& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&m_vd, &m_vb) == 1) {
            vorbis_analysis(&m_vb, nullptr);
            vorbis_bitrate_addblock(&m_vb);
            while (vorbis_bitrate_flushpacket(&m_vd, &packet) == 1) {
                ogg_stream_packetin(&m_os, &packet);
                while (ogg_stream_pageout(&m_os, &page) != 0) {
                    append(page, out);
                    m_pageGranule = ogg_page_granulepos(&page);
                }
                // A page closes after 100 ms of audio at the latest: quiet passages make small packets,
                // and a page that waits to be full would hold the listeners back by seconds.
                if (packet.granulepos - m_pageGranule >= m_vi.rate / 10) {
                    // With a 44100 Hz stream the limit is 4410 samples; after the flush, the count
                    // restarts from this packet.
                    while (ogg_stream_flush(&m_os, &page) != 0)
                        append(page, out);
                    m_pageGranule = packet.granulepos;
                }
            }
        }
        if (ogg_stream_eos(&m_os))
            while (ogg_stream_flush(&m_os, &page) != 0)
                append(page, out);
    }
    static void append(const ogg_page& page, std::vector<uint8_t>& out) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }

    vorbis_info m_vi{};
    vorbis_comment m_vc{};
    vorbis_dsp_state m_vd{};
    vorbis_block m_vb{};
    ogg_stream_state m_os{};
    soxr_t m_soxr = nullptr;
    // True once init has passed every check and set up the comment, dsp, block and stream states;
    // the destructor clears those states only then.
    bool m_started = false;
    bool m_headersDone = false;
    ogg_int64_t m_pageGranule = 0; // the granule position of the last page out
};

} // namespace

// Mp3 gets LAME and any other format gets Vorbis. On a failed init the error is already set, and
// the half-made encoder is destroyed with its unique_ptr.
std::unique_ptr<StreamEncoder> makeStreamEncoder(const EncoderParams& params, std::string* error) {
    if (params.format == StreamFormat::Mp3) {
        auto e = std::make_unique<Mp3Encoder>();
        if (!e->init(params, error)) return nullptr;
        return e;
    }
    auto e = std::make_unique<VorbisEncoder>();
    if (!e->init(params, error)) return nullptr;
    return e;
}

// Anything but 44100 Hz two-channel is refused before the encoder or any output exists. The bytes
// go to out + ".tmp" (mode 0644), which is renamed over out only after everything was written and
// synced.
bool encodeWaveFile(const std::string& wav, const std::string& out, const EncoderParams& params,
                    std::string* error) {
    const auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    SF_INFO info{};
    SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
    if (!in) return fail(wav + ": " + sf_strerror(nullptr));
    if (info.samplerate != kInputRate || info.channels != 2) {
        sf_close(in);
        return fail(wav + " is not 44100 Hz stereo");
    }
    auto encoder = makeStreamEncoder(params, error);
    if (!encoder) {
        sf_close(in);
        return false;
    }
    const std::string temp = out + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        sf_close(in);
        return fail(temp + ": " + std::strerror(errno));
    }
    bool ok = true;
    std::vector<int16_t> pcm(size_t(4410) * 2);
    std::vector<uint8_t> bytes;
    // Writes all of bytes, retrying after EINTR. An error or a zero-byte write sets ok false,
    // which also ends the read loop; bytes is cleared in every case.
    const auto flush = [&] {
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
        bytes.clear();
    };
    while (ok) {
        const sf_count_t n = sf_readf_short(in, pcm.data(), 4410);
        if (n <= 0) break;
        encoder->encode(pcm.data(), int(n), bytes);
        flush();
    }
    encoder->finish(bytes);
    flush();
    sf_close(in);
    // fsync comes before close and rename, so the new name never points at unsynced data. close is
    // evaluated first in its &&, so the descriptor closes even after a failure.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), out.c_str()) == 0;
    if (!ok) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail(out + ": " + why);
    }
    return true;
}

} // namespace veltra::audio
