// The waveform behind the position bar: for each of `columns` equal spans of a track, the largest sample
// magnitude in it (0...255 of full scale), computed by streaming the decoded file once, and cached beside
// the track ("<file>.peaks", replaced atomically) with the track's size and modification time, so that a
// changed file is measured again.
// Thread: any (a worker); cancel may be set from any thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltra::rec {

QString waveformCacheName(const QString& track);
// The cached peaks when they are there for this track as it is now (size, time, columns); else empty.
std::vector<uint8_t> readWaveformCache(const QString& track, int columns);
// Measures the track; empty when it cannot be decoded or when cancelled.
std::vector<uint8_t> computeWaveform(const QString& track, int columns,
                                     const std::atomic<bool>* cancel = nullptr);
// The cache, else a measurement that is then cached (a cache that cannot be written is left out).
std::vector<uint8_t> waveformOf(const QString& track, int columns, const std::atomic<bool>* cancel = nullptr);

// "Auto cue": the cues a track's sound proposes at a silence threshold in dBFS: Start at the first frame
// whose level (any channel) reaches it, End just after the last one. Nothing for a track that never
// reaches it, that cannot be decoded, or when cancelled.
struct CueProposal {
    int64_t startMs = 0, endMs = 0;
};
std::optional<CueProposal> proposeCues(const QString& track, double thresholdDbfs,
                                       const std::atomic<bool>* cancel = nullptr);

} // namespace veltra::rec
