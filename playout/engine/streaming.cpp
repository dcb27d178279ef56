/*
 * Keeps the station's stream senders in step with the settings and with the engine's starts. apply
 * creates, keeps or drops one StreamSender per slot, each built on that slot's AirTap. nowPlaying,
 * completeTexts and followJingle keep m_title and m_songTitle, and the Made records let late texts
 * change only the start they were made of. statuses, brief, statusLine and takeChanges read the
 * senders' Status, and takeChanges compares each stream with its Watch from the previous call.
 */
#include "playout/engine/streaming.h"

#include "common/history.h"

namespace veltra::engine {

// Every possible tap exists from the start, so attach can register all of them whichever streams
// are enabled later.
Streaming::Streaming(QString folder) : m_folder(std::move(folder)) {
    for (auto& tap : m_taps)
        tap = std::make_unique<audio::AirTap>();
}

// The senders are released in the body, before any member is destroyed, including the taps they
// read from.
Streaming::~Streaming() {
    for (auto& sender : m_senders)
        sender.reset();
}

void Streaming::attach(audio::WaveOutput& output) {
    for (auto& tap : m_taps)
        output.addTap(tap.get());
}

QString Streaming::apply(const audio::StreamingSettings& settings) {
    m_settings = settings;
    m_problem.clear();
    bool any = false;
    for (const audio::StreamConfig& c : settings.streams)
        any = any || c.enabled;
    QStringList passwords;
    if (any) {
        passwords = audio::readStreamPasswords(m_folder, &m_problem);
        // A password problem switches every stream off, not only the ones whose password is
        // missing.
        if (!m_problem.isEmpty()) any = false;
    }
    for (int i = 0; i < audio::kMaxStreams; ++i) {
        // Example: two streams configured, the first enabled. Slot 0 is on, and slot 1 and every
        // slot past the list are stopped.
        const bool on = any && i < settings.streams.size() && settings.streams[i].enabled;
        auto& sender = m_senders[std::size_t(i)];
        if (!on) {
            sender.reset();
            m_watch[std::size_t(i)] = {};
            continue;
        }
        const audio::StreamConfig& c = settings.streams[i];
        const QString password = passwords.value(i);
        // A sender whose settings are the same goes on undisturbed.
        if (sender && sender->config() == c && sender->hasPassword(password)) continue;
        sender.reset();
        // A replaced sender starts its counters afresh, so its Watch starts from zero too.
        m_watch[std::size_t(i)] = {};
        sender = std::make_unique<audio::StreamSender>(c, password, *m_taps[std::size_t(i)]);
        // A new sender missed the earlier title and live-source calls, so it is given the current
        // ones.
        sender->setTitle(m_title);
        sender->setLiveSource(m_live);
    }
    return m_problem;
}

QString Streaming::titleFor(const Engine::Start& start, const audio::StreamingSettings& settings) {
    // Example: a jingle with breakTitles off shows the first non-empty stream name, or VELTRA when
    // every name is empty.
    if (start.kind != kSong && !settings.breakTitles) {
        for (const audio::StreamConfig& c : settings.streams)
            if (!c.name.isEmpty()) return c.name;
        return QStringLiteral("VELTRA");
    }
    const QString title = start.title.trimmed(), artist = start.artist.trimmed();
    if (artist.isEmpty()) return title;
    if (title.isEmpty()) return artist;
    return artist + QStringLiteral(" - ") + title;
}

void Streaming::nowPlaying(const Engine::Start& start) {
    m_title = titleFor(start, m_settings);
    m_titleOf = Made{start.at, start.kind, start.key};
    m_jingleShown = start.kind == kJingle;
    if (start.kind == kSong) {
        m_songTitle = m_title;
        m_songTitleOf = m_titleOf;
    }
    if (start.kind == kCommercial) { // the break ends the song
        m_songTitle.clear();
        m_songTitleOf.reset();
    }
    for (auto& sender : m_senders)
        if (sender) sender->setTitle(m_title);
}

void Streaming::completeTexts(const Engine::Start& start) {
    const Made made{start.at, start.kind, start.key};
    const QString title = titleFor(start, m_settings);
    // The song's kept title is corrected even while a jingle's title is on the air. m_title
    // changes only if it still comes from this start and the text differs.
    if (m_songTitleOf == made) m_songTitle = title;
    if (m_titleOf != made || m_title == title) return;
    m_title = title;
    for (auto& sender : m_senders)
        if (sender) sender->setTitle(m_title);
}

void Streaming::followJingle(bool jinglePlays, bool musicPlays) {
    // This acts once per jingle. Example: a jingle ends while a song plays, and the song's title
    // returns unless it is empty or already shown.
    if (!m_jingleShown || jinglePlays) return;
    m_jingleShown = false;
    if (!musicPlays || m_songTitle.isEmpty() || m_songTitle == m_title) return;
    m_title = m_songTitle;
    for (auto& sender : m_senders)
        if (sender) sender->setTitle(m_title);
}

void Streaming::setLiveSource(const QString& source) {
    m_live = source;
    for (auto& sender : m_senders)
        if (sender) sender->setLiveSource(source);
}

QList<audio::StreamSender::Status> Streaming::statuses() const {
    QList<audio::StreamSender::Status> list;
    // There is one entry per configured stream, up to kMaxStreams, and a stream without a sender
    // gets a default Status.
    for (int i = 0; i < m_settings.streams.size() && i < audio::kMaxStreams; ++i)
        list << (m_senders[std::size_t(i)] ? m_senders[std::size_t(i)]->status()
                                           : audio::StreamSender::Status{});
    return list;
}

Streaming::Brief Streaming::brief() const {
    Brief b;
    if (m_settings.streams.isEmpty()) return b;
    if (!m_problem.isEmpty()) {
        b.state = QStringLiteral("Stream: off");
        b.reason = QStringLiteral("stream.pass refused");
        return b;
    }
    const auto list = statuses();
    int connected = 0, on = 0;
    for (const auto& s : list) {
        if (s.state != audio::StreamSender::State::Off) ++on;
        if (s.state == audio::StreamSender::State::Connected) ++connected;
        // The reason comes from the first stream, in list order, whose briefReason is not empty.
        if (b.reason.isEmpty()) b.reason = audio::StreamSender::briefReason(s);
    }
    if (list.size() == 1) {
        // A single retrying stream shows "reconnecting" rather than its full description.
        b.state = QStringLiteral("Stream: ") + (list[0].state == audio::StreamSender::State::Retrying
                                                    ? QStringLiteral("reconnecting")
                                                    : audio::StreamSender::describe(list[0]));
    } else {
        b.state = QStringLiteral("Streams: %1/%2 connected").arg(connected).arg(list.size());
    }
    // Example: two streams on and one connected gives Trying, both connected gives Good, and none
    // on gives Off.
    b.look = on == 0 ? Brief::Off : connected == on ? Brief::Good : Brief::Trying;
    return b;
}

QString Streaming::streamLabel(int index) const {
    return m_settings.streams.size() == 1 ? QStringLiteral("Stream: ")
                                          : QStringLiteral("Stream %1: ").arg(index + 1);
}

QString Streaming::statusLine() const {
    if (m_settings.streams.isEmpty()) return {};
    if (!m_problem.isEmpty()) return QStringLiteral("Stream: off (stream.pass)");
    const auto list = statuses();
    QStringList parts;
    for (int i = 0; i < list.size(); ++i)
        parts << streamLabel(i) + audio::StreamSender::describe(list[i]);
    return parts.join(QStringLiteral("  "));
}

QStringList Streaming::takeChanges(qint64 nowMs) {
    using State = audio::StreamSender::State;
    QStringList lines;
    const auto list = statuses();
    for (int i = 0; i < list.size(); ++i) {
        Watch& w = m_watch[std::size_t(i)];
        const audio::StreamSender::Status& s = list[i];
        // Another attempt since the last look: whatever was connected then did not last.
        if (s.attempts != w.attempts) w.connectedSince.reset();
        w.attempts = s.attempts;
        // A connection lost since the last look, even when it was made again at once.
        if (s.losses != w.losses) {
            w.losses = s.losses;
            if (!w.down) lines << streamLabel(i) + QStringLiteral("reconnecting: ") + s.lastLoss;
            w.down = true;
        }
        if (s.state == State::Retrying) {
            w.connectedSince.reset();
            if (!w.down) lines << streamLabel(i) + audio::StreamSender::describe(s);
            w.down = true;
        } else if (s.state == State::Connected) {
            // A clock reading earlier than the stored moment restarts the steady count.
            if (!w.connectedSince || nowMs < *w.connectedSince) w.connectedSince = nowMs;
            // The return is reported only after the stream has been connected without a new
            // attempt for kSteadyMs, so a quick drop and reconnect gives no "connected again".
            if (w.down && nowMs - *w.connectedSince >= audio::StreamSender::kSteadyMs) {
                lines << streamLabel(i) + QStringLiteral("connected again");
                w.down = false;
            }
        }
    }
    return lines;
}

} // namespace veltra::engine
