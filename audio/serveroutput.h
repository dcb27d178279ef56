// The name the sound server gives its default output (the description of its default sink, as the
// system's sound settings show it: "Built-in Audio Analog Stereo"), for the first entry of the list of
// output devices. Asked once, when the list is made; never from the audio thread or the tick.
// Thread: any but the audio thread; it waits for the answer at most `timeoutMs`.
#pragma once

#include <QString>

namespace veltra::audio {

// Empty when no sound server answers within the time or it has no default output.
// `server`: the server's address; empty for the usual one (PULSE_SERVER or the user's own).
QString serverDefaultOutputName(int timeoutMs, const QString& server = {});

// The sound server's own figure for how long a sample that this process plays now takes to be heard on
// its output (what the server holds of the stream plus the output's own latency), in seconds: the longest
// over this process's playback streams; -1 when no server answers within the time or none plays.
double serverStreamLatency(int timeoutMs, const QString& server = {});

} // namespace veltra::audio
