/*
 * Plays one file through numbered sessions. Each play() takes a new nonzero session, publishes it
 * to the audio thread and asks the loader thread to restart its decode stream at the start frame.
 * The loader fills the chunk ring with chunks tagged by session and first frame, under m_mutex,
 * which it shares with the control thread's setters. The audio thread drops chunks of other
 * sessions and mixes the rest with a gain ramp per block and an optional fade. It reports the
 * position and the end back through atomics. stop(), unload() and setFileName() request session 0,
 * which leaves the stream empty.
 */
#include "audio/player.h"

#include "audio/audioformat.h"
#include "audio/stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace veltra::audio {

Player::Player(int aheadChunks)
    : m_ring(64), m_ahead(std::clamp(aheadChunks, 2, 64)), m_stream(std::make_unique<DecodeStream>()) {
    // Started in the body, so the ring, stream and mutexes the loader uses already exist.
    m_loader = std::thread([this] { loaderMain(); });
}

Player::~Player() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the loader cannot miss it between testing m_quit and waiting.
        m_quit = true;
    }
    m_wake.notify_all();
    m_loader.join();
}

bool Player::setFileName(const std::string& path) {
    stop();
    m_fileName = path;
    // On failure the decoder is null and the info empty, so the length is 0 and play() refuses.
    std::unique_ptr<Decoder> decoder = openDecoder(path, &m_error);
    m_info = decoder ? decoder->info() : FileInfo{};
    m_lengthMs = m_info.lengthMs();
    m_startMs = 0;
    m_endMs = m_lengthMs;
    m_lastSession = 0;
    {
        std::lock_guard lock(m_mutex);
        m_decoder = std::move(decoder);
        m_loadedSession = 0; // the stream pointed into the old decoder
        m_stream->restart(nullptr, 0, nullptr);
    }
    return m_lengthMs > 0;
}

void Player::setStartPos(int64_t ms) {
    m_startMs = std::clamp<int64_t>(ms, 0, m_lengthMs);
}

void Player::setEndPos(int64_t ms) {
    m_endMs = std::clamp<int64_t>(ms, 0, m_lengthMs);
    // Stored as a frame at once, so the loader and the audio thread both stop at the new end while
    // playing.
    m_endFrame.store(msToFrames(m_endMs), std::memory_order_relaxed);
    m_wake.notify_one(); // the loader may have stopped at the old end
}

int64_t Player::position() const {
    // No session started since the file was set: the cue itself.
    if (m_lastSession == 0) return m_startMs;
    // The audio thread has not yet mixed the new session, so the stored frame still belongs to an
    // older one.
    if (m_ackSession.load(std::memory_order_acquire) != m_lastSession) return m_sessionStartMs;
    // To the nearest millisecond, so that a cue read back is the cue set.
    return (m_positionFrame.load(std::memory_order_relaxed) * 1000 + kSampleRate / 2) / kSampleRate;
}

bool Player::play() {
    stop();
    // An unusable file or an empty span starts nothing; the stop above still stands.
    if (m_lengthMs <= 0 || m_startMs >= m_endMs) return false;
    // Session 0 means stopped, so when the counter wraps to 0 it goes on to 1.
    const uint32_t session = ++m_nextSession == 0 ? ++m_nextSession : m_nextSession;
    m_lastSession = session;
    m_sessionStartMs = m_startMs;
    m_endFrame.store(msToFrames(m_endMs), std::memory_order_relaxed);
    m_dryStart.store(msToFrames(m_startMs), std::memory_order_relaxed);
    // dB to linear: -6 dB gives 10^(-0.3), about 0.501.
    m_playGain.store(float(std::pow(10.0, m_itemGainDb / 20.0)), std::memory_order_relaxed);
    m_playSession.store(session, std::memory_order_release);
    // A dry player decodes nothing; skip() counts from m_dryStart instead.
    if (!m_dry) requestSession(session, msToFrames(m_startMs));
    return true;
}

void Player::stop() {
    // The audio thread sees 0 at its next block and drops what is queued; the loader empties its
    // stream.
    m_playSession.store(0, std::memory_order_release);
    requestSession(0, 0);
}

bool Player::isPlaying() const {
    const uint32_t session = m_playSession.load(std::memory_order_acquire);
    // A session that ended by itself (end or fade) counts as not playing, though m_playSession
    // still holds it.
    return session != 0 && m_doneSession.load(std::memory_order_acquire) != session;
}

void Player::fadeOut(int64_t ms) {
    if (!isPlaying()) return;
    // A fade of no length is a cut: the shortest ramp that does not click.
    m_fadeFrames.store(std::max(msToFrames(ms), kCutFrames), std::memory_order_relaxed);
    // Tagged with the session, so pickUpFade() drops a fade that a newer play() has overtaken.
    m_fadeSession.store(m_lastSession, std::memory_order_relaxed);
    m_fadeSeq.fetch_add(1, std::memory_order_release);
}

void Player::setVolume(int volume) {
    // Clamped to 0...65535; 16384 (kNeutralVolume) is unity gain.
    m_volume.store(std::clamp(volume, 0, 65535), std::memory_order_relaxed);
}

void Player::setItemGain(double dB) {
    // A NaN or infinite gain falls back to 0 dB, a linear gain of 1.
    m_itemGainDb = std::isfinite(dB) ? dB : 0.0;
}

void Player::unload() {
    stop();
    // Under the mutex, so the loader never decodes from the decoder being destroyed.
    std::lock_guard lock(m_mutex);
    m_loadedSession = 0;
    m_stream->restart(nullptr, 0, nullptr);
    m_decoder.reset();
    m_error.clear();
    m_info = FileInfo{};
    m_lengthMs = m_startMs = m_endMs = 0;
    m_lastSession = 0;
    m_endFrame.store(0, std::memory_order_relaxed);
}

void Player::setPitch(const Pitch* pitch) {
    std::lock_guard lock(m_mutex);
    // The loader hands m_pitch to the stream only when it restarts, so a change is heard from the
    // next play().
    m_pitch = pitch;
}

void Player::serviceLoop() {
    if (!m_loop || m_lastSession == 0) return;
    // Replays only a session the audio thread marked done; after a stop() m_playSession is 0, so
    // nothing restarts.
    if (m_playSession.load(std::memory_order_acquire) == m_lastSession &&
        m_doneSession.load(std::memory_order_acquire) == m_lastSession)
        play();
}

void Player::requestSession(uint32_t session, int64_t startFrame) {
    {
        std::lock_guard lock(m_mutex);
        // Only the latest request counts: a second call before the loader wakes replaces the
        // first.
        m_requestSession = session;
        m_requestStart = startFrame;
    }
    m_wake.notify_one();
}

// ---- loader thread ----

void Player::loaderMain() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // A new request restarts the stream at the requested frame; session 0 restarts it empty
        // and marks it ended, so nothing is decoded.
        if (m_requestSession != m_loadedSession) {
            m_loadedSession = m_requestSession;
            m_nextFrame = m_requestStart;
            m_stream->restart(m_loadedSession ? m_decoder.get() : nullptr, m_requestStart, m_pitch);
            m_streamEnded = m_loadedSession == 0;
        }
        // Decodes only while the stream goes on, the end frame is ahead and fewer than m_ahead
        // chunks wait.
        const bool wanted = !m_streamEnded && m_nextFrame < m_endFrame.load(std::memory_order_relaxed) &&
                            m_ring.queued() < m_ahead;
        Chunk* chunk = wanted ? m_ring.writeSlot() : nullptr;
        if (chunk) {
            // May return fewer than kChunkFrames at the end of the file; the chunk records the
            // count.
            const int frames = m_stream->produce(chunk->data, kChunkFrames);
            chunk->session = m_loadedSession;
            chunk->firstFrame = m_nextFrame;
            chunk->frames = frames;
            chunk->last = m_stream->atEnd();
            m_streamEnded = chunk->last;
            m_nextFrame += frames;
            m_ring.publish();
            // Wakes prepare() only at the stream's end or once as many chunks wait as it asked
            // for; m_wantQueued 0 wakes it on every chunk.
            if (chunk->last || m_ring.queued() >= m_wantQueued.load(std::memory_order_relaxed)) {
                std::lock_guard ready(m_readyMutex); // no lost wake-up for a prepare() about to wait
                m_produced.notify_all();
            }
            lock.unlock(); // let the control thread in between chunks
            lock.lock();
            continue;
        }
        // Nothing to do, or the ring is full: look again soon (the audio thread never signals).
        m_wake.wait_for(lock, std::chrono::milliseconds(4));
    }
}

// ---- audio thread ----

void Player::finish(uint32_t session) noexcept {
    // m_finished stops this thread mixing the session; m_doneSession tells isPlaying() and
    // serviceLoop() it ended by itself.
    m_finished = true;
    m_doneSession.store(session, std::memory_order_release);
}

void Player::pickUpFade(uint32_t session) noexcept {
    const uint32_t fadeSeq = m_fadeSeq.load(std::memory_order_acquire);
    // Each fadeOut() is taken once, however many blocks pass in between.
    if (fadeSeq == m_fadeSeen) return;
    m_fadeSeen = fadeSeq;
    // A fade asked for another session is marked seen and dropped; at least 1 frame, so a pending
    // fade is never read as none.
    if (m_fadeSession.load(std::memory_order_relaxed) == session)
        m_fadePending = std::max<int64_t>(1, m_fadeFrames.load(std::memory_order_relaxed));
}

void Player::startPendingFade(int64_t position, int64_t end) noexcept {
    if (m_fadePending <= 0) return;
    // The fade runs from here, over the time asked or what is left to play, whichever is shorter.
    const int64_t length = std::min(m_fadePending, end - position);
    m_fadePending = 0;
    // No fade running: this one starts at full level. A fade longer than what the running one has
    // left is dropped.
    if (m_fadeTotal == 0) {
        m_fadeTotal = m_fadeLeft = length;
    } else if (length < m_fadeLeft) {
        // A shorter fade during a fade goes on from the present level and reaches silence sooner.
        m_fadeTotal = std::max<int64_t>(1, m_fadeTotal * length / m_fadeLeft);
        m_fadeLeft = length;
    }
}

void Player::render(float* out, int frames) noexcept {
    // render() replaces out, while mix() adds to it.
    std::memset(out, 0, sizeof(float) * size_t(frames) * 2);
    mix(out, frames);
}

void Player::mix(float* out, int frames) noexcept {
    const uint32_t session = m_playSession.load(std::memory_order_acquire);
    // A new session starts without a ramp from the old one's gain, and with no fade.
    if (session != m_curSession) {
        m_curSession = session;
        m_started = m_finished = false;
        m_offset = 0;
        m_fadeLeft = m_fadeTotal = m_fadePending = 0;
        m_itemGain = m_playGain.load(std::memory_order_relaxed);
        m_gain = float(m_volume.load(std::memory_order_relaxed)) / kNeutralVolume * m_itemGain;
    }
    // Drop what belongs to earlier sessions.
    while (Chunk* c = m_ring.front()) {
        // Stops at the first chunk of the present session; when stopped, every queued chunk is
        // dropped.
        if (c->session == session && session != 0) break;
        m_ring.pop();
        m_offset = 0;
    }
    if (session == 0 || m_finished || frames <= 0) return;

    pickUpFade(session);
    const float target = float(m_volume.load(std::memory_order_relaxed)) / kNeutralVolume * m_itemGain;
    // A linear ramp over the block from the last block's gain to the present volume, so a volume
    // change does not click.
    const float gainStep = (target - m_gain) / float(frames);

    int done = 0;
    int64_t position = -1;
    while (done < frames) {
        Chunk* c = m_ring.front();
        if (!c) {
            // An empty ring counts as an underrun only after audio has begun; the rest of the
            // block stays as it was.
            if (m_started) m_underruns.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        m_started = true;
        position = c->firstFrame + m_offset;
        const int64_t end = m_endFrame.load(std::memory_order_relaxed);
        // setEndPos() may have moved the end before the present frame; the session ends at once.
        if (position >= end) {
            finish(session);
            break;
        }
        const int avail = c->frames - m_offset;
        // The front chunk is used up: after the last chunk the session ends, otherwise the next
        // one follows.
        if (avail <= 0) {
            if (c->last) {
                finish(session);
                break;
            }
            m_ring.pop();
            m_offset = 0;
            continue;
        }
        startPendingFade(position, end);
        // The least of the chunk's rest, the block's rest and what is left to the end.
        int64_t n = std::min<int64_t>({avail, frames - done, end - position});
        if (m_fadeTotal > 0) {
            // The fade is bounded by what is left to play.
            m_fadeLeft = std::min(m_fadeLeft, end - position);
            n = std::min(n, m_fadeLeft);
        }
        const float* in = c->data + m_offset * 2;
        if (out) {
            float* o = out + done * 2;
            for (int64_t i = 0; i < n; ++i) {
                float g = m_gain + gainStep * float(done + i);
                // With total 1000 and 400 left, the first frame gets 0.4 of the gain, falling by
                // 1/1000 each frame.
                if (m_fadeTotal > 0) g *= float(m_fadeLeft - i) / float(m_fadeTotal);
                o[i * 2] += in[i * 2] * g;
                o[i * 2 + 1] += in[i * 2 + 1] * g;
            }
        }
        m_offset += int(n);
        done += int(n);
        position += n;
        if (m_fadeTotal > 0) {
            m_fadeLeft -= n;
            if (m_fadeLeft <= 0) {
                finish(session);
                break;
            }
        }
    }
    // The ramp has reached target, where the next block starts.
    m_gain = target;
    // Reported only when a chunk was reached; position stays -1 when the ring was empty.
    if (position >= 0) {
        m_positionFrame.store(position, std::memory_order_relaxed);
        m_ackSession.store(session, std::memory_order_release);
    }
}

void Player::skip(int frames) noexcept {
    const uint32_t session = m_playSession.load(std::memory_order_acquire);
    if (session != m_curSession) {
        m_curSession = session;
        m_started = m_finished = false;
        m_fadeLeft = m_fadeTotal = m_fadePending = 0;
        // The acquire of m_playSession above makes play()'s store of m_dryStart visible here.
        m_dryPosition = m_dryStart.load(std::memory_order_relaxed);
    }
    if (session == 0 || m_finished || frames <= 0) return;
    pickUpFade(session);
    // The same steps as mix(), counting frames instead of adding samples.
    int64_t position = m_dryPosition;
    const int64_t end = m_endFrame.load(std::memory_order_relaxed);
    if (position >= end) {
        finish(session);
    } else {
        startPendingFade(position, end);
        int64_t n = std::min<int64_t>(frames, end - position);
        if (m_fadeTotal > 0) {
            m_fadeLeft = std::min(m_fadeLeft, end - position);
            n = std::min(n, m_fadeLeft);
        }
        position += n;
        if (m_fadeTotal > 0) {
            m_fadeLeft -= n;
            if (m_fadeLeft <= 0) finish(session);
        }
        // The end reached with frames of the span to spare finishes now; reached on the span's
        // last frame, the next call finishes it.
        if (!m_finished && n < frames && position >= end) finish(session); // ended inside this span
    }
    m_started = true;
    m_dryPosition = position;
    m_positionFrame.store(position, std::memory_order_relaxed);
    m_ackSession.store(session, std::memory_order_release);
}

void Player::prepare(int frames) {
    const uint32_t session = m_playSession.load(std::memory_order_acquire);
    // Nothing to wait for when stopped or when the session has already ended.
    if (session == 0 || (session == m_curSession && m_finished)) return;
    mix(nullptr, 0); // drops the chunks of earlier sessions, which would block the loader
    for (;;) {
        // Frames of this session ready in the ring; read lock-free from the consumer's side, so the loader
        // decodes the next chunk while this thread mixes.
        int64_t ready = 0;
        bool ended = false;
        int64_t lastFrame = -1;
        for (int i = 0; Chunk* c = m_ring.peek(i); ++i) {
            if (c->session != session) continue;
            ready += c->frames;
            lastFrame = c->firstFrame + c->frames;
            ended = ended || c->last;
        }
        // Frames the audio thread already took from the front chunk are not ready again.
        ready -= session == m_curSession ? m_offset : 0;
        // The chunks reach the end position, so the loader will add no more.
        const bool atEnd = lastFrame >= m_endFrame.load(std::memory_order_relaxed);
        const int queued = m_ring.queued();
        if (queued <= m_ahead / 2) m_wake.notify_one(); // room for a burst: no need to wait for its poll
        // Enough frames, the stream's end, the end position, or a full ring that the loader cannot
        // add to.
        if (ready >= frames || ended || atEnd || queued >= m_ahead) {
            m_wantQueued.store(0, std::memory_order_relaxed);
            return;
        }
        // Behind the loader: wait until it has half a ring ready rather than waking for every chunk.
        m_wantQueued.store(std::max(queued + 1, m_ahead / 2), std::memory_order_relaxed);
        std::unique_lock lock(m_readyMutex);
        // Waits only if no chunk arrived since counting, and at most 20 ms; the loader notifies
        // under m_readyMutex, so no wake-up falls between the test and the wait.
        if (m_ring.queued() == queued) m_produced.wait_for(lock, std::chrono::milliseconds(20));
    }
}

} // namespace veltra::audio
