/*
 * Measures, caches and reads the per-column peak levels of a track, and finds the part of a track
 * that rises above a silence threshold. waveformOf first asks readWaveformCache, which accepts the
 * cache file only when its header (tag, the track's size and modification time, column count)
 * matches the track as it is now. Otherwise computeWaveform decodes the whole track in blocks of
 * 8192 frames, and the result is saved through QSaveFile with a stamp taken after measuring.
 * proposeCues streams the track the same way, keeping the first and last frame at or above the
 * threshold. Both loops check the cancel flag once per block.
 */
#include "recorder/processing/waveform.h"

#include "audio/decoder.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace veltra::rec {

namespace {

// Written first into each cache file and compared on read; a file that starts with any other value
// counts as no cache.
constexpr quint32 kMagic = 0x56574631; // "VWF1"

// The -1 defaults are what stampOf returns for a path that is not a regular file.
struct Stamp {
    qint64 size = -1;
    qint64 modifiedMs = -1;
};

// Size plus modification time in milliseconds identify the version of the track a cache belongs
// to; a missing path or a directory gives the -1 pair.
Stamp stampOf(const QString& track) {
    const QFileInfo info(track);
    if (!info.isFile()) return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

QString waveformCacheName(const QString& track) {
    return track + QStringLiteral(".peaks");
}

// The header is read in the order waveformOf writes it, little-endian: quint32 tag, qint64 size,
// qint64 time, qint32 count, followed by `columns` raw bytes.
std::vector<uint8_t> readWaveformCache(const QString& track, int columns) {
    QFile f(waveformCacheName(track));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QDataStream in(&f);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 magic = 0;
    qint64 size = 0, modified = 0;
    qint32 count = 0;
    in >> magic >> size >> modified >> count;
    const Stamp now = stampOf(track);
    // Any mismatch gives empty and the caller measures again: a short header, another tag, a
    // rewritten track, or another width (a cache of 640 columns asked for 800).
    if (in.status() != QDataStream::Ok || magic != kMagic || size != now.size || modified != now.modifiedMs ||
        count != columns)
        return {};
    std::vector<uint8_t> peaks(static_cast<size_t>(columns));
    // A file cut off after its header yields fewer bytes and is rejected.
    if (in.readRawData(reinterpret_cast<char*>(peaks.data()), columns) != columns) return {};
    return peaks;
}

std::vector<uint8_t> computeWaveform(const QString& track, int columns, const std::atomic<bool>* cancel) {
    if (columns <= 0) return {};
    auto decoder = audio::openDecoder(QFile::encodeName(track).toStdString());
    if (!decoder) return {};
    const int channels = decoder->info().channels;
    const int64_t frames = decoder->info().frames;
    // One block holds 8192 frames of interleaved samples, `channels` floats per frame.
    std::vector<float> block(size_t(8192) * size_t(channels));
    std::vector<float> peak(static_cast<size_t>(columns), 0.0f);
    int64_t at = 0;
    for (int64_t n; (n = decoder->read(block.data(), 8192)) > 0;) {
        // Cancel is seen at most one block late, and the partial peaks are discarded.
        if (cancel && cancel->load(std::memory_order_relaxed)) return {};
        for (int64_t i = 0; i < n; ++i) {
            // Frame f goes to column f*columns/frames, so with 1000 frames and 100 columns frame
            // 15 lands in column 1. A frame past the declared count (frame 1000 gives 100) is
            // clamped into the last column.
            const auto column =
                static_cast<size_t>(std::min<int64_t>((at + i) * columns / frames, columns - 1));
            for (int ch = 0; ch < channels; ++ch)
                peak[column] = std::max(peak[column], std::fabs(block[size_t(i * channels + ch)]));
        }
        at += n;
    }
    std::vector<uint8_t> out(static_cast<size_t>(columns));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::clamp(std::lround(peak[i] * 255.0f), 0L, 255L));
    return out;
}

std::vector<uint8_t> waveformOf(const QString& track, int columns, const std::atomic<bool>* cancel) {
    std::vector<uint8_t> peaks = readWaveformCache(track, columns);
    if (!peaks.empty()) return peaks;
    // The track is stamped before and after measuring; if it changed meanwhile the peaks are
    // returned but not cached, so a cache never pairs old peaks with a newer stamp.
    const Stamp before = stampOf(track);
    peaks = computeWaveform(track, columns, cancel);
    const Stamp after = stampOf(track);
    if (peaks.empty() || before.size != after.size || before.modifiedMs != after.modifiedMs) return peaks;
    QSaveFile f(waveformCacheName(track)); // a new file renamed over the old one when complete
    if (!f.open(QIODevice::WriteOnly)) return peaks;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    // Same field order and byte order as readWaveformCache expects.
    out << kMagic << after.size << after.modifiedMs << qint32(columns);
    out.writeRawData(reinterpret_cast<const char*>(peaks.data()), columns);
    // The result of commit is not checked; if it fails the previous cache file stays, and the
    // peaks are returned anyway.
    f.commit();
    return peaks;
}

std::optional<CueProposal> proposeCues(const QString& track, double thresholdDbfs,
                                       const std::atomic<bool>* cancel) {
    auto decoder = audio::openDecoder(QFile::encodeName(track).toStdString());
    if (!decoder) return std::nullopt;
    const int channels = decoder->info().channels;
    const int rate = decoder->info().sampleRate;
    // dBFS to linear amplitude: -40 dBFS gives 10^-2 = 0.01, and 0 dBFS gives 1.0.
    const auto threshold = static_cast<float>(std::pow(10.0, thresholdDbfs / 20.0));
    std::vector<float> block(size_t(8192) * size_t(channels));
    int64_t at = 0, first = -1, last = -1;
    for (int64_t n; (n = decoder->read(block.data(), 8192)) > 0;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        for (int64_t i = 0; i < n; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                // One channel reaching the threshold is enough for the frame, so the rest of its
                // channels are skipped.
                if (std::fabs(block[size_t(i * channels + ch)]) >= threshold) {
                    if (first < 0) first = at + i;
                    last = at + i;
                    break;
                }
            }
        }
        at += n;
    }
    // At 44100 Hz, first = 44100 gives Start 1000 ms; last = 44100 gives End (44101000 + 44099) /
    // 44100 = 1001 ms.
    if (first < 0) return std::nullopt;
    // Start rounded down, End rounded up: the sound lies wholly between them.
    return CueProposal{first * 1000 / rate, ((last + 1) * 1000 + rate - 1) / rate};
}

} // namespace veltra::rec
