#include "playout/engine/virtualstation.h"

#include "audio/audioformat.h"
#include "common/daycount.h"

#include <algorithm>

namespace veltra::engine {

int SimulatedLiveVolume::volume(int connection) {
    return connection >= 0 && connection < 16 ? volumes[std::size_t(connection)] : 0;
}

void SimulatedLiveVolume::setVolume(int connection, int value) {
    if (connection >= 0 && connection < 16) volumes[std::size_t(connection)] = std::clamp(value, 0, 65535);
}

VirtualStation::VirtualStation(const Installation& installation, const QDateTime& start,
                               LibraryLookup library, QString historyPath)
    : VirtualStation(installation, start,
                     LibraryLookupFactory([library = std::move(library)] { return library; }),
                     std::move(historyPath)) {}

VirtualStation::VirtualStation(const Installation& installation, const QDateTime& start,
                               LibraryLookupFactory library, QString historyPath)
    : m_clock(start) {
    auto backend = std::make_unique<audio::VirtualBackend>();
    m_backend = backend.get();
    m_engine = std::make_unique<Engine>(installation, m_clock, m_random, std::move(backend), m_live, *this,
                                        std::move(library), std::move(historyPath));
    m_engine->setDueChecker(std::make_unique<InlineDueChecker>()); // reproducible on the virtual clock
    m_engine->setProgramWatch(std::make_unique<InlineProgramWatch>());
}

VirtualStation::~VirtualStation() = default;

void VirtualStation::advance(qint64 ms) {
    m_clock.advance(ms);
    m_elapsedMs += ms;
    // Frames due by now, counted from the start, so that no rounding accumulates.
    const qint64 due = m_elapsedMs * audio::kSampleRate / 1000;
    const qint64 frames = due - m_frames;
    if (frames <= 0) return;
    m_frames = due;
    if (m_engine->gen().state() != audio::OutputState::Playing) {
        if (m_capturing) m_captured.insert(m_captured.end(), std::size_t(frames) * 2, 0); // silence
        return;
    }
    if (m_dry)
        m_engine->gen().skip(frames);
    else
        m_backend->render(frames, m_capturing ? &m_captured : nullptr);
}

void VirtualStation::setDry(bool dry) {
    m_dry = dry;
    m_engine->Mix().setDry(dry);
}

void VirtualStation::wait(qint64 ms) {
    while (ms > 0) {
        const qint64 step = std::min(ms, kTickMs);
        advance(step);
        ms -= step;
    }
}

void VirtualStation::run(qint64 ms) {
    // Until the clock has moved ms further: the waits inside ticks (live fades, the drain of a reset)
    // move it too. Whatever is left of the span after the last whole tick passes without a tick.
    const qint64 until = m_elapsedMs + ms;
    while (m_elapsedMs + kTickMs <= until) {
        advance(kTickMs);
        m_engine->xronosTimer();
    }
    if (until > m_elapsedMs) advance(until - m_elapsedMs);
}

void VirtualStation::runUntil(const QDateTime& until) {
    // Wall-clock difference, as the station's clock counts it (no time-zone shifts).
    const LocalTime now = m_clock.now();
    const qint64 ms =
        now.date.daysTo(until.date()) * kMsPerDay + until.time().msecsSinceStartOfDay() - now.msOfDay;
    if (ms > 0) run(ms);
}

} // namespace veltra::engine
