// Measuring a track's loudness (EBU R 128 with libebur128: integrated loudness, loudness range and true
// peak) as the air carries it: the part between the cues, decoded by the project's own decoders, a mono
// file counted on both channels and only the first two channels of a file with more (the players play
// them so).
// Thread: any; each call does its own file I/O and keeps nothing. Never call it on the tick or the audio
// callback: a long file takes a while.
#pragma once

#include "common/libraryrow.h"
#include "common/loudness.h"

#include <QString>
#include <atomic>
#include <optional>

namespace veltra {

// Measures the part [startMs, endMs) of the file with libebur128 (integrated, loudness range, true peak);
// endMs <= startMs means to the end. std::nullopt with *error set when the file cannot be read.
// Thread: any; does its own file I/O; never call it on the tick or the audio callback.
std::optional<LoudnessFigures> measureLoudness(const QString& file, qint32 startMs, qint32 endMs,
                                               QString* error = nullptr);

// Measures row's file between its cues and returns the record to store (figures + cues + file identity).
std::optional<TrackLoudness> measureTrack(const LibraryRow& row, QString* error = nullptr);

// The same, given up (std::nullopt, *error "stopped") soon after *stop turns true: a program that ends
// does not wait for the rest of a long file.
std::optional<LoudnessFigures> measureLoudness(const QString& file, qint32 startMs, qint32 endMs,
                                               QString* error, const std::atomic<bool>* stop);
std::optional<TrackLoudness> measureTrack(const LibraryRow& row, QString* error,
                                          const std::atomic<bool>* stop);

} // namespace veltra
