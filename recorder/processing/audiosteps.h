// The steps of audio processing, each from one file to a new one, streamed in small blocks (memory does
// not grow with the file): the format tag of a file, decompression to PCM, keeping a range, the peak
// search, normalizing and compression. A step never writes into its source; its destination is complete
// (flushed to disk) only when the step says Done.
// Thread: any; a step runs on the thread that calls it (a worker) and reads its cancel flag and calls its
// gauge there.
#pragma once

#include "recorder/processing/compressionformat.h"
#include "recorder/processing/keptformat.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

namespace veltra::rec {

// The outcome of a progress dialog's step: done (1), not done (2), aborted by Cancel (3).
enum class StepResult { Done = 1, NotDone = 2, Aborted = 3 };

struct StepControl {
    const std::atomic<bool>* cancel = nullptr; // set from any thread: the step ends with Aborted
    std::function<void(int percent)> gauge;    // 0...100, called when the value changes
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

struct StepOutcome {
    StepResult result = StepResult::NotDone;
    QString error; // why a step was not done (empty when it simply did not apply)
};

// The recording and decompression format: PCM, 44100 Hz, 16 bits, stereo.
constexpr int kPcmRate = 44100;
constexpr int kPcmChannels = 2;

// The format tag of a WAVE file (1: PCM, 3: float); -1 when the file is no WAVE file or cannot be read.
int waveFormatTag(const QString& path);
// True for a WAVE file that the steps below work on as it is: integer PCM of 8, 16, 24 or 32 bits, or
// 32-bit float.
bool isWorkingPcm(const QString& path);

// The working PCM of a decompression: by default the recording format; a file kept in its own format
// is decompressed at its own rate and channels, in 24 bits when its samples have more than 16.
struct PcmTarget {
    int rate = kPcmRate;
    int channels = kPcmChannels;
    int bits = 16; // 16 or 24
};

// Decodes src (any format the audio layer decodes: WAV of every kind, FLAC, Ogg, MPEG audio) into a PCM
// WAVE file of target (resampled when the source has another rate; mono doubled for stereo).
StepOutcome decompressFile(const QString& src, const QString& dst, const StepControl& control,
                           const PcmTarget& target = {});

// The peak search over a PCM WAVE file of 16 bits (full scale 32767), 8 bits (full scale 127, around
// the middle value 128), 24 or 32 bits (full scale 2^(bits-1) - 1) or 32-bit float (full scale 1.0).
// Done with the gain full scale / peak; not done for a file at full scale, for silence, and for a file
// that is none of these (then error says so).
struct PeakOutcome : StepOutcome {
    long double gain = 1.0L;
    int64_t peak = 0; // the largest magnitude found (integer samples)
};
PeakOutcome searchPeak(const QString& path, const StepControl& control);

// Writes src's samples times gain (rounded to the nearest, ties to even, limited to the sample range) to
// dst in the same format; float samples are multiplied.
StepOutcome normalizeFile(const QString& src, const QString& dst, long double gain,
                          const StepControl& control);

// Writes the part of PCM WAVE src between startMs and endMs (held within the file, end not before start)
// to dst in the same format.
StepOutcome keepRangeOfFile(const QString& src, const QString& dst, int64_t startMs, int64_t endMs,
                            const StepControl& control);

// Compresses PCM WAVE src with format into dst (libsndfile's writer for the format; MPEG layer III
// through the encoder of mp3encoder.h, with the ID3 tags of tagSource when given).
StepOutcome compressFile(const QString& src, const QString& dst, const CompressionFormat& format,
                         const StepControl& control, const QString& tagSource = {});
// Writes PCM WAVE src into dst in the format a track's file had (keptformat.h), its tags with it.
StepOutcome recompressFile(const QString& src, const QString& dst, const KeptFormat& format,
                           const QString& tagSource, const StepControl& control);

// Copies src to dst (a new file, flushed), without reading it through the program where the file system
// can share or clone it. False with why.
bool copyWholeFile(const QString& src, const QString& dst, QString* why = nullptr);
// Flushes a folder's entries (after a rename in it).
void syncFolder(const QString& folder);

} // namespace veltra::rec
