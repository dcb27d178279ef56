/*
 * Turns a Decoder's frames into 44.1 kHz stereo floats, piece by piece. produce() copies from
 * m_stage and calls refill() when m_stage runs dry. refill() reads up to 4096 file frames, folds
 * them to stereo, resamples through soxr when the file's rate differs, and hands the result to
 * pushThroughPitch, which appends to m_stage. restart() must come first: until it succeeds, m_end
 * stays true and produce() returns 0. The soxr and SoundTouch objects are kept across restarts and
 * cleared rather than recreated where possible.
 */
#include "audio/stream.h"

#include "audio/audioformat.h"
#include "audio/pitch.h"

#include <SoundTouch.h>
#include <algorithm>
#include <cstring>
#include <soxr.h>

namespace veltra::audio {

namespace {
constexpr int kDecodeFrames = 4096;
}

DecodeStream::DecodeStream() = default;

DecodeStream::~DecodeStream() {
    if (m_soxr) soxr_delete(m_soxr);
}

void DecodeStream::restart(Decoder* decoder, int64_t startFrame, const Pitch* pitch) {
    m_decoder = decoder;
    m_pitch = pitch;
    m_stage.clear();
    m_stageRead = 0;
    m_end = true;
    m_touchUsed = false;
    m_resampling = false;
    if (!decoder) return;
    const FileInfo& info = decoder->info();
    // For example, startFrame 44100 on a 48000 Hz file seeks to file frame 48000.
    const int64_t fileFrame =
        info.sampleRate == kSampleRate ? startFrame : startFrame * info.sampleRate / kSampleRate;
    // A failed seek leaves m_end true, so the stream stays empty.
    if (!decoder->seek(fileFrame)) return;
    if (info.sampleRate != kSampleRate) {
        if (!m_soxr || m_soxrRate != info.sampleRate) {
            if (m_soxr) soxr_delete(m_soxr);
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            m_soxr = soxr_create(info.sampleRate, kSampleRate, 2, nullptr, &io, &quality, nullptr);
            m_soxrRate = info.sampleRate;
        } else {
            // Same rate as before: the resampler is cleared, so nothing from the old position
            // leaks in.
            soxr_clear(m_soxr);
        }
        // If soxr_create failed, the stream stays at its end.
        if (!m_soxr) return;
        m_resampling = true;
    }
    if (m_touch) m_touch->clear();
    m_touchPosition = 0;
    m_end = false;
}

int DecodeStream::produce(float* out, int frames) {
    int filled = 0;
    while (filled < frames) {
        // m_stage is interleaved stereo, so two floats make one frame.
        const size_t avail = (m_stage.size() - m_stageRead) / 2;
        if (avail > 0) {
            const size_t n = std::min<size_t>(avail, size_t(frames - filled));
            std::memcpy(out + filled * 2, m_stage.data() + m_stageRead, n * 2 * sizeof(float));
            m_stageRead += n * 2;
            filled += int(n);
            continue;
        }
        if (m_end || !refill()) break;
    }
    return filled;
}

// Produces the next piece of output into m_stage; false when the stream has nothing more.
bool DecodeStream::refill() {
    m_stage.clear();
    m_stageRead = 0;
    const FileInfo& info = m_decoder->info();
    m_decoded.resize(size_t(kDecodeFrames) * size_t(info.channels));
    const int64_t got = m_decoder->read(m_decoded.data(), kDecodeFrames);
    // A read of 0 or less ends the file. That last round flushes both the resampler and the pitch
    // shifter.
    const bool last = got <= 0;
    m_stereo.clear();
    appendStereo(m_decoded.data(), std::max<int64_t>(got, 0), info.channels);
    const float* stereo = m_stereo.data();
    int64_t stereoFrames = int64_t(m_stereo.size() / 2);
    if (m_resampling) {
        // Room for the rate change plus the filter's flush at the end.
        const size_t room = size_t(stereoFrames * kSampleRate / info.sampleRate + 8192);
        m_resampled.resize(room * 2);
        size_t used = 0, made = 0;
        // On the last round, a null input with 0 frames makes soxr flush what its filter still
        // holds.
        soxr_process(m_soxr, last ? nullptr : stereo, last ? 0 : size_t(stereoFrames), &used,
                     m_resampled.data(), room, &made);
        stereo = m_resampled.data();
        stereoFrames = int64_t(made);
    }
    pushThroughPitch(stereo, stereoFrames, last);
    if (last) m_end = true;
    // On the last round this is true only if the flush produced output; produce() then stops
    // because m_end is set.
    return !m_stage.empty() || !last;
}

void DecodeStream::appendStereo(const float* in, int64_t frames, int channels) {
    m_stereo.resize(size_t(frames) * 2);
    float* out = m_stereo.data();
    for (int64_t i = 0; i < frames; ++i) {
        const float* f = in + i * channels;
        out[i * 2] = f[0];
        // Mono is copied to both sides, and channels past the second are dropped.
        out[i * 2 + 1] = channels > 1 ? f[1] : f[0];
    }
}

void DecodeStream::pushThroughPitch(const float* stereo, int64_t frames, bool flush) {
    const int position = m_pitch ? m_pitch->position() : 0;
    // With no pitch change and SoundTouch not yet used, frames bypass it. Once used, it stays in
    // the path until restart(), so samples it still holds are not skipped.
    if (position == 0 && !m_touchUsed) {
        m_stage.insert(m_stage.end(), stereo, stereo + frames * 2);
        return;
    }
    if (!m_touch) {
        m_touch = std::make_unique<soundtouch::SoundTouch>();
        m_touch->setSampleRate(kSampleRate);
        m_touch->setChannels(2);
    }
    // setPitch is called only when the position changes.
    if (!m_touchUsed || position != m_touchPosition) {
        m_touch->setPitch(Pitch::ratio(position));
        m_touchPosition = position;
    }
    m_touchUsed = true;
    if (frames > 0) m_touch->putSamples(stereo, uint32_t(frames));
    // flush() at the end pushes out what SoundTouch still holds.
    if (flush) m_touch->flush();
    float buffer[2048 * 2];
    // Drains the output in 2048-frame chunks until nothing is left.
    for (;;) {
        const unsigned got = m_touch->receiveSamples(buffer, 2048);
        if (got == 0) break;
        m_stage.insert(m_stage.end(), buffer, buffer + got * 2);
    }
}

} // namespace veltra::audio
