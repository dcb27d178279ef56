/*
 * Runs one stream on a thread of its own: each round takes up to 50 ms of air from the tap, mixes
 * in the live input, encodes it and hands it to a non-blocking libshout handle. The controlling
 * thread only sets requests under m_mutex (title, live source, stop) and may wake the thread
 * through m_wake; status() copies m_status under the same mutex. Only the thread touches the
 * handle, the encoder and the live capture. It connects with timed retries, watches libshout's
 * queue for stalls and backlog, and at stop ends the stream and parks the handle.
 */
#include "audio/streamsender.h"

#include "audio/capture.h"

#include <algorithm>
#include <chrono>
#include <shout/shout.h>
#include <vector>

namespace veltra::audio {

namespace {

// 2205 frames at 44.1 kHz: the most taken from the tap per round, and the largest chunk of stale
// live audio skipped at once.
constexpr int kBlockFrames = 2205;          // 50 ms
constexpr int kLiveSlackFrames = 44100 / 4; // live audio beyond this is old: dropped to keep it in time
// Bytes per second are bitrate x 125, so a 128 kbit/s stream may queue 16000 x 4 = 64000 bytes
// before blocks are dropped.
constexpr int kBacklogSeconds = 4;          // audio libshout may hold for a slow server

std::once_flag g_shoutInit;

shout_t* shoutOf(void* p) {
    return static_cast<shout_t*>(p);
}

} // namespace

// The live input while it is relayed: a capture of its source into a ring of its own, mixed into the air
// on the sender's thread.
class StreamSender::Live final : public InputSink {
  public:
    Live() : tap(1 << 15) {}
    void onInput(const int16_t* samples, int64_t frames) override { tap.push(samples, int(frames)); }
    // Closes any earlier input first and enables the ring before opening, so the first captured
    // frames are kept. A failed open closes again, leaving no input, and mixInto then adds
    // nothing.
    bool open(const QString& source) {
        close();
        input = std::make_unique<PulseInput>(*this);
        tap.setEnabled(true);
        if (input->open(source, 2000)) return true;
        close();
        return false;
    }
    void close() {
        if (input) input->close();
        input.reset();
        tap.setEnabled(false);
    }
    // Adds what the live input captured to frames of air, in time with it.
    void mixInto(int16_t* air, int frames) {
        if (!input) return;
        // Live audio that fell behind is skipped in chunks of up to kBlockFrames until exactly
        // kLiveSlackFrames remain. Example: with 20000 frames waiting for a 2205-frame block,
        // 20000 > 13230, so 8975 frames go and 11025 stay.
        if (tap.available() > kLiveSlackFrames + frames) {
            std::vector<int16_t>& skip = scratch;
            skip.resize(size_t(kBlockFrames) * 2);
            while (tap.available() > kLiveSlackFrames)
                tap.pop(skip.data(), std::min(kBlockFrames, tap.available() - kLiveSlackFrames));
        }
        // Takes at most frames; when the ring holds fewer, only those n frames are mixed and the
        // rest of the block stays plain air. Sums are clamped, so 30000 + 10000 gives 32767.
        scratch.resize(size_t(frames) * 2);
        const int n = tap.pop(scratch.data(), frames);
        for (int i = 0; i < n * 2; ++i)
            air[i] = int16_t(std::clamp(int(air[i]) + int(scratch[size_t(i)]), -32768, 32767));
    }

    AirTap tap;
    std::unique_ptr<PulseInput> input;
    std::vector<int16_t> scratch;
};

StreamSender::StreamSender(StreamConfig config, QString password, AirTap& tap)
    : m_config(std::move(config)), m_password(password.toUtf8()), m_tap(tap),
      m_live(std::make_unique<Live>()) {
    m_tap.setEnabled(true);
    m_thread = std::thread([this] { run(); });
}

// m_stop is set under the mutex before the wake-up, so a pause in progress returns false at once.
// The tap is disabled only after the thread has ended.
StreamSender::~StreamSender() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_tap.setEnabled(false);
}

// An unchanged title is ignored. The wake-up does not end a pause early, because pause() waits
// only for m_stop; the title is taken at the top of the next round.
void StreamSender::setTitle(const QString& title) {
    {
        std::lock_guard lock(m_mutex);
        if (title == m_title) return;
        m_title = title;
        m_titleChanged = true;
    }
    m_wake.notify_all();
}

void StreamSender::setLiveSource(const QString& source) {
    std::lock_guard lock(m_mutex);
    if (source == m_liveSource) return;
    m_liveSource = source;
    m_liveChanged = true;
}

// droppedFrames is computed at each call as the sender's own backlog drops plus the tap's dropped
// count; it is never stored in m_status.
StreamSender::Status StreamSender::status() const {
    std::lock_guard lock(m_mutex);
    Status s = m_status;
    s.droppedFrames = m_dropped.load(std::memory_order_relaxed) + m_tap.dropped();
    return s;
}

QString StreamSender::describe(const Status& s) {
    switch (s.state) {
    case State::Off:
        return QStringLiteral("off");
    case State::Connecting:
        return QStringLiteral("connecting");
    case State::Connected:
        return QStringLiteral("connected");
    case State::Retrying:
        return QStringLiteral("reconnecting: ") + s.reason;
    }
    return {};
}

// Looks for words from the reason texts that connect() and run() make. The first match in table
// order wins, and anything else, such as libshout's own error text, reads as "server error".
QString StreamSender::briefReason(const Status& s) {
    if (s.state != State::Retrying) return {};
    const struct {
        const char* found;
        const char* brief;
    } table[] = {{"refused", "login refused"},        {"in time", "no answer"},
                 {"does not answer", "no server"},    {"lost", "connection lost"},
                 {"takes no data", "server stalled"}, {"encoder", "bad sound settings"}};
    for (const auto& t : table)
        if (s.reason.contains(QLatin1String(t.found))) return QString::fromLatin1(t.brief);
    return QStringLiteral("server error");
}

void StreamSender::setState(State state, const QString& reason) {
    std::lock_guard lock(m_mutex);
    m_status.state = state;
    m_status.reason = reason;
}

// Returns early only when stop is asked, and then returns false, so every caller's break ends
// run().
bool StreamSender::pause(int ms) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    return !m_stop;
}

// libshout 2.4's shout_free() frees a handle only while it is connected: a handle that was closed (or never
// connected) cannot be freed. So each sender keeps one handle for its whole life, opened and closed again
// for every attempt, and at its end the closed handle is kept here, reachable, instead of leaking one per
// attempt: one small handle per sender ever made.
static void parkHandle(shout_t* s) {
    static std::mutex mutex;
    static std::vector<shout_t*> parked;
    std::lock_guard lock(mutex);
    parked.push_back(s);
}

// Made on the first attempt and cached. Server, login, format and metadata are set once and hold
// for every later attempt of this sender.
shout_t* StreamSender::handle() {
    if (m_shout) return shoutOf(m_shout);
    std::call_once(g_shoutInit, [] { shout_init(); });
    shout_t* s = shout_new();
    if (!s) return nullptr;
    const QByteArray host = m_config.server.toUtf8(), user = m_config.user.toUtf8(),
                     mount = m_config.mount.toUtf8(), name = m_config.name.toUtf8(),
                     genre = m_config.genre.toUtf8(), description = m_config.description.toUtf8();
    shout_set_host(s, host.constData());
    shout_set_port(s, static_cast<unsigned short>(m_config.port));
    shout_set_user(s, user.constData());
    shout_set_password(s, m_password.constData());
    shout_set_mount(s, mount.constData());
    shout_set_protocol(s, SHOUT_PROTOCOL_HTTP);
    shout_set_content_format(s, m_config.format == StreamFormat::Ogg ? SHOUT_FORMAT_OGG : SHOUT_FORMAT_MP3,
                             SHOUT_USAGE_AUDIO, nullptr);
    if (!name.isEmpty()) shout_set_meta(s, SHOUT_META_NAME, name.constData());
    if (!genre.isEmpty()) shout_set_meta(s, SHOUT_META_GENRE, genre.constData());
    if (!description.isEmpty()) shout_set_meta(s, SHOUT_META_DESCRIPTION, description.constData());
    shout_set_public(s, m_config.isPublic ? 1 : 0);
    shout_set_audio_info(s, SHOUT_AI_BITRATE, std::to_string(m_config.bitrate).c_str());
    shout_set_audio_info(s, SHOUT_AI_SAMPLERATE, std::to_string(m_config.sampleRate).c_str());
    shout_set_audio_info(s, SHOUT_AI_CHANNELS, "2");
    shout_set_nonblocking(s, 1);
    m_shout = s;
    return s;
}

// Counts the attempt, then polls shout_get_connected every 20 ms while libshout answers BUSY or
// RETRY, for at most 10 s or until stop is asked. On failure the reason goes into m_status, and
// the handle is closed for the next attempt.
bool StreamSender::connect() {
    shout_t* s = handle();
    if (!s) return false;
    {
        std::lock_guard lock(m_mutex);
        ++m_status.attempts;
    }
    int r = shout_open(s);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r == SHOUTERR_BUSY || r == SHOUTERR_RETRY) {
        if (!pause(20) || std::chrono::steady_clock::now() > deadline) break;
        r = shout_get_connected(s);
    }
    if (r == SHOUTERR_SUCCESS || r == SHOUTERR_CONNECTED) {
        m_connected = true;
        return true;
    }
    QString reason;
    const QString where = QStringLiteral("%1:%2").arg(m_config.server).arg(m_config.port);
    // These texts carry the words that run() and briefReason() look for: "refused" selects the
    // long pauses, while "in time" and "does not answer" read as "no answer" and "no server".
    switch (r) {
    case SHOUTERR_NOLOGIN:
        reason = QStringLiteral("%1 refused the stream (wrong user or password, or mount %2 in use)")
                     .arg(where, m_config.mount);
        break;
    case SHOUTERR_BUSY:
    case SHOUTERR_RETRY:
        reason = QStringLiteral("%1 did not answer in time").arg(where);
        break;
    case SHOUTERR_NOCONNECT:
    case SHOUTERR_SOCKET:
        reason = QStringLiteral("%1 does not answer").arg(where);
        break;
    default:
        reason = QStringLiteral("%1: %2").arg(where, QString::fromUtf8(shout_get_error(s)));
        break;
    }
    shout_close(s);
    {
        std::lock_guard lock(m_mutex);
        m_status.reason = reason;
    }
    return false;
}

void StreamSender::disconnect() {
    if (!m_connected) return;
    shout_close(shoutOf(m_shout));
    m_connected = false;
}

// The flag is cleared even when nothing is sent (not connected, or an empty title), so each change
// is tried once.
void StreamSender::sendTitle() {
    QString title;
    {
        std::lock_guard lock(m_mutex);
        title = m_title;
        m_titleChanged = false;
    }
    if (!m_connected || title.isEmpty()) return;
    shout_metadata_t* meta = shout_metadata_new();
    if (!meta) return;
    const QByteArray text = title.toUtf8();
    if (shout_metadata_add(meta, "song", text.constData()) == SHOUTERR_SUCCESS) {
        // A title that does not arrive is no reason to end the stream; the next one tries again.
        const int ignored = shout_set_metadata_utf8(shoutOf(m_shout), meta);
        (void)ignored;
    }
    shout_metadata_free(meta);
}

void StreamSender::run() {
    std::vector<int16_t> pcm(size_t(kBlockFrames) * 2);
    std::vector<uint8_t> bytes;
    std::unique_ptr<StreamEncoder> encoder;
    EncoderParams params;
    params.format = m_config.format;
    params.bitrate = m_config.bitrate;
    params.sampleRate = m_config.sampleRate;
    int failures = 0;
    bool refused = false;
    const size_t backlogLimit = size_t(m_config.bitrate) * 125 * kBacklogSeconds;
    auto lastProgress = std::chrono::steady_clock::now();
    ssize_t lastQueue = 0;

    // BUSY and RETRY from the non-blocking handle count as accepted; the callers treat any other
    // result as a lost connection.
    const auto send = [&](const std::vector<uint8_t>& data) {
        if (data.empty()) return true;
        const int r = shout_send(shoutOf(m_shout), data.data(), data.size());
        if (r == SHOUTERR_SUCCESS || r == SHOUTERR_BUSY || r == SHOUTERR_RETRY) {
            std::lock_guard lock(m_mutex);
            m_status.sentBytes += int64_t(data.size());
            return true;
        }
        return false;
    };
    auto connectedAt = std::chrono::steady_clock::now();
    // A connection that was made is lost: false when asked to stop during the pause that follows.
    const auto lose = [&](const QString& why) {
        disconnect();
        // A connection that lasted kSteadyMs resets failures and reconnects without a pause. A
        // shorter one adds a failure and waits min(3 s, 1 s x failures).
        const bool lasted =
            std::chrono::steady_clock::now() - connectedAt >= std::chrono::milliseconds(kSteadyMs);
        failures = lasted ? 0 : failures + 1;
        {
            std::lock_guard lock(m_mutex);
            m_status.state = State::Retrying;
            m_status.reason = why;
            ++m_status.losses;
            m_status.lastLoss = why;
        }
        if (lasted) return true; // made again at once
        m_tap.discard();
        return pause(std::min(3000, 1000 * failures));
    };
    // Ogg carries the title in the stream itself: a new link of the chain with the title in its comments.
    const auto newOggLink = [&](const QString& title) {
        // finish ends the old link with its end-of-stream pages before the new encoder is made,
        // and the new encoder's headers, with the title, go out with its first block. A refused
        // encoder leaves encoder null, which the caller treats as a lost connection.
        bytes.clear();
        if (encoder) encoder->finish(bytes);
        params.title = title.toStdString();
        encoder = makeStreamEncoder(params);
        return send(bytes);
    };

    while (true) {
        bool liveChanged = false, titleChanged = false;
        QString liveSource, title;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) break;
            liveChanged = m_liveChanged;
            m_liveChanged = false;
            liveSource = m_liveSource;
            titleChanged = m_titleChanged;
            title = m_title;
        }
        if (liveChanged) {
            if (liveSource.isEmpty())
                m_live->close();
            else
                m_live->open(liveSource);
        }

        if (!m_connected) {
            QString reason;
            {
                std::lock_guard lock(m_mutex);
                reason = m_status.reason;
            }
            setState(failures == 0 ? State::Connecting : State::Retrying, reason);
            if (!connect()) {
                ++failures;
                QString why;
                {
                    std::lock_guard lock(m_mutex);
                    why = m_status.reason;
                    // Relies on the NOLOGIN text in connect() containing "refused"; other reasons
                    // take the short pauses.
                    refused = why.contains(QLatin1String("refused"));
                }
                setState(State::Retrying, why);
                // A refusal will not go away by itself soon; a missing server may be back any moment.
                const int ms = refused ? std::min(60000, 10000 << std::min(failures - 1, 3))
                                       : std::min(3000, 1000 * failures);
                // The pauses chosen above, for failures 1, 2, 3 and 4: a refusal gives 10, 20, 40,
                // then 60 s (80 capped); anything else gives 1, 2, 3, then 3 s.
                m_tap.discard();
                if (!pause(ms)) break;
                continue;
            }
            connectedAt = std::chrono::steady_clock::now();
            setState(State::Connected);
            {
                // The title of this moment (it may have changed while connecting).
                std::lock_guard lock(m_mutex);
                params.title = m_title.toStdString();
                // Ogg carries the title through params into the new encoder's comment header. MP3
                // needs a metadata update, which is flagged here and sent in the next round.
                m_titleChanged = m_config.format == StreamFormat::Mp3 && !m_title.isEmpty();
            }
            // A fresh encoder is made for each connection, so the server's stream starts with
            // headers. The settings never change, so after a refusal the sender waits 60 s between
            // tries.
            encoder = makeStreamEncoder(params);
            if (!encoder) {
                disconnect();
                setState(State::Retrying, QStringLiteral("the encoder does not take these settings"));
                if (!pause(60000)) break;
                continue;
            }
            // Audio that piled up while connecting is not sent late, and stall tracking restarts
            // from now.
            m_tap.discard();
            lastProgress = std::chrono::steady_clock::now();
            lastQueue = 0;
            continue; // an MP3 stream's title goes out with the next round
        }

        if (titleChanged) {
            bool ok = true;
            if (m_config.format == StreamFormat::Ogg) {
                {
                    std::lock_guard lock(m_mutex);
                    m_titleChanged = false;
                }
                ok = newOggLink(title);
            } else {
                sendTitle();
            }
            if (!ok || !encoder) {
                if (!lose(QStringLiteral("the connection to the server was lost"))) break;
                continue;
            }
        }

        const int n = m_tap.pop(pcm.data(), kBlockFrames);
        if (n == 0) {
            if (!pause(10)) break;
            continue;
        }
        m_live->mixInto(pcm.data(), n);

        const ssize_t queued = shout_queuelen(shoutOf(m_shout));
        const auto now = std::chrono::steady_clock::now();
        // Progress means an empty queue or one shorter than last round. Queued bytes that do not
        // shrink for kStallMs (15 s) end the connection.
        if (queued <= 0 || queued < lastQueue) lastProgress = now;
        lastQueue = queued;
        if (queued > 0 && now - lastProgress > std::chrono::milliseconds(kStallMs)) {
            if (!lose(QStringLiteral("the server takes no data"))) break;
            continue;
        }
        // Over the backlog limit, the block is dropped unencoded and counted instead of growing
        // libshout's queue.
        if (queued > 0 && size_t(queued) > backlogLimit) {
            m_dropped.fetch_add(n, std::memory_order_relaxed);
            // Still give libshout the chance to move its queue.
            const int r = shout_send(shoutOf(m_shout), nullptr, 0);
            if (r != SHOUTERR_SUCCESS && r != SHOUTERR_BUSY && r != SHOUTERR_RETRY &&
                !lose(QStringLiteral("the connection to the server was lost")))
                break;
            continue;
        }
        bytes.clear();
        encoder->encode(pcm.data(), n, bytes);
        if (!send(bytes)) {
            if (!lose(QStringLiteral("the connection to the server was lost"))) break;
            continue;
        }
    }

    if (m_connected && encoder) {
        bytes.clear();
        encoder->finish(bytes);
        (void)send(bytes); // the last of the stream, as far as the server still takes it
    }
    disconnect();
    if (m_shout) parkHandle(shoutOf(m_shout));
    m_shout = nullptr;
    m_live->close();
    setState(State::Off);
}

} // namespace veltra::audio
