// The one sample format inside the audio layer: 44100 Hz, stereo, 32-bit float frames while mixing;
// 16-bit little-endian PCM at the device and in the byte counts the settings speak of.
// Thread: any (constants and pure functions).
#pragma once

#include <cstdint>

namespace veltra::audio {

inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;
inline constexpr int kBytesPerFrame = kChannels * 2; // 16-bit PCM at the device
inline constexpr int kBytesPerSecond = kSampleRate * kBytesPerFrame;

// Milliseconds to frames at 44100 Hz, rounded down; frames to milliseconds, rounded down.
constexpr int64_t msToFrames(int64_t ms) {
    return ms * kSampleRate / 1000;
}
constexpr int64_t framesToMs(int64_t frames) {
    return frames * 1000 / kSampleRate;
}
// The same for another sample rate (a file's own rate).
constexpr int64_t msToFrames(int64_t ms, int rate) {
    return ms * rate / 1000;
}
constexpr int64_t framesToMs(int64_t frames, int rate) {
    return rate > 0 ? frames * 1000 / rate : 0;
}

// The neutral volume of a player: 16384 plays the file as it is.
inline constexpr int kNeutralVolume = 16384;

} // namespace veltra::audio
