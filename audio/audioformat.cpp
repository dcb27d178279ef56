/*
 * Compile-time checks of the frame, millisecond and byte-rate conversions.
 */
#include "audio/audioformat.h"

static_assert(veltra::audio::msToFrames(1000) == 44100);
static_assert(veltra::audio::framesToMs(44100) == 1000);
static_assert(veltra::audio::kBytesPerSecond == 176400);
