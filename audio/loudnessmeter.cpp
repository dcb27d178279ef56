// The loudness meter: the decoder's float frames fed to libebur128 in large blocks.
#include "audio/loudnessmeter.h"

#include "audio/decoder.h"
#include "audio/truepeak.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <limits>
#include <memory>
#include <vector>

namespace veltra {

namespace {

struct StateDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

// Frames fed to the meter at once: a second or so of audio, so that the per-call cost of the decoder and
// the meter does not count.
constexpr int64_t kBlockFrames = 65536;

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

} // namespace

std::optional<LoudnessFigures> measureLoudness(const QString& file, qint32 startMs, qint32 endMs,
                                               QString* error) {
    return measureLoudness(file, startMs, endMs, error, nullptr);
}

std::optional<TrackLoudness> measureTrack(const LibraryRow& row, QString* error) {
    return measureTrack(row, error, nullptr);
}

std::optional<LoudnessFigures> measureLoudness(const QString& file, qint32 startMs, qint32 endMs,
                                               QString* error, const std::atomic<bool>* stop) {
    std::string why;
    std::unique_ptr<audio::Decoder> decoder = audio::openDecoder(file.toStdString(), &why);
    if (!decoder) {
        setError(error, QStringLiteral("%1: %2").arg(file, QString::fromStdString(why)));
        return std::nullopt;
    }
    const audio::FileInfo& info = decoder->info();
    const int channels = info.channels;
    const int64_t rate = info.sampleRate;
    const int64_t first = std::clamp<int64_t>(int64_t(std::max(startMs, 0)) * rate / 1000, 0, info.frames);
    const int64_t last = endMs <= startMs
                             ? info.frames
                             : std::clamp<int64_t>(int64_t(endMs) * rate / 1000, first, info.frames);

    // The true peak by the meter of our own below 96 kHz (the rates of nearly every file), by libebur128
    // above.
    const bool ownPeak = rate <= audio::TruePeakMeter::kHighestRate;
    State state(ebur128_init(unsigned(channels), static_cast<unsigned long>(rate),
                             int(EBUR128_MODE_I) | int(EBUR128_MODE_LRA) | (ownPeak ? 0 : int(EBUR128_MODE_TRUE_PEAK))));
    audio::TruePeakMeter truePeak(channels, std::min(channels, 2));
    if (!state) {
        setError(error, QStringLiteral("%1: the loudness meter cannot take %2 channels at %3 Hz")
                            .arg(file)
                            .arg(channels)
                            .arg(rate));
        return std::nullopt;
    }
    // As the players play it: a mono file on both channels, only the first two of more channels.
    if (channels == 1) {
        ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
    } else {
        ebur128_set_channel(state.get(), 0, EBUR128_LEFT);
        ebur128_set_channel(state.get(), 1, EBUR128_RIGHT);
        for (int c = 2; c < channels; ++c)
            ebur128_set_channel(state.get(), unsigned(c), EBUR128_UNUSED);
    }

    if (first > 0 && !decoder->seek(first)) {
        setError(error, QStringLiteral("%1: cannot move to the start cue").arg(file));
        return std::nullopt;
    }
    std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
    int64_t at = first;
    while (at < last) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            setError(error, QStringLiteral("stopped"));
            return std::nullopt;
        }
        const int64_t got = decoder->read(block.data(), std::min(kBlockFrames, last - at));
        if (got <= 0) break; // a file shorter than it said: the part that could be read counts
        if (ebur128_add_frames_float(state.get(), block.data(), size_t(got)) != EBUR128_SUCCESS) {
            setError(error, QStringLiteral("%1: the loudness meter failed").arg(file));
            return std::nullopt;
        }
        if (ownPeak) truePeak.add(block.data(), got);
        at += got;
    }
    if (at == first && last > first) {
        setError(error, QStringLiteral("%1: no audio could be decoded").arg(file));
        return std::nullopt;
    }

    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    LoudnessFigures figures;
    double value = 0;
    figures.integrated =
        ebur128_loudness_global(state.get(), &value) == EBUR128_SUCCESS && std::isfinite(value) ? value
                                                                                                : kSilence;
    figures.range =
        ebur128_loudness_range(state.get(), &value) == EBUR128_SUCCESS && std::isfinite(value) ? value : 0.0;
    double peak = ownPeak ? truePeak.peak() : 0.0;
    for (int c = 0; !ownPeak && c < std::min(channels, 2); ++c)
        if (ebur128_true_peak(state.get(), unsigned(c), &value) == EBUR128_SUCCESS)
            peak = std::max(peak, value);
    figures.truePeak = peak > 0 ? 20.0 * std::log10(peak) : kSilence;
    return figures;
}

std::optional<TrackLoudness> measureTrack(const LibraryRow& row, QString* error,
                                          const std::atomic<bool>* stop) {
    TrackLoudness m;
    m.Start = row.Start;
    m.End = row.End;
    m.Filename = row.Filename;
    // The file's identity is read before it is measured: a file changed while it is measured then
    // counts as changed since.
    if (!loudnessFileIdentity(row.Filename, &m.fileSize, &m.fileModified)) {
        setError(error, QStringLiteral("%1: the file is missing").arg(row.Filename));
        return std::nullopt;
    }
    std::optional<LoudnessFigures> figures = measureLoudness(row.Filename, row.Start, row.End, error, stop);
    if (!figures) return std::nullopt;
    m.figures = *figures;
    return m;
}

} // namespace veltra
