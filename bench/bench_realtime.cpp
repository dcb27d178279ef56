// The real-time mix of playout: two music players (one MP3), the commercials player and a pitch-shifted
// jingle, all playing at once into the sound server through PortAudio for the given time (each restarts
// when it ends). Prints the share of one core the whole process used (decoding, resampling, pitch,
// mixing) and the underruns: audio not decoded in time, and device buffers that ran dry.
// Usage: bench_realtime SECONDS MUSIC.mp3 MUSIC.wav SPOT.wav JINGLE.wav
#include "audio/audioformat.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace veltra::audio;

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s SECONDS MUSIC.mp3 MUSIC.wav SPOT.wav JINGLE.wav\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    WaveOutput output(makePortAudioBackend());
    output.setBufferSize(4096); // the playout defaults: 8 buffers of 4096 bytes, about 186 ms
    output.setNumBuffers(8);
    Player players[4];
    Mix mix;
    for (int k = 1; k <= 4; ++k) {
        mix.setInput(k, &players[k - 1]);
        if (!players[k - 1].setFileName(argv[k + 1])) {
            std::fprintf(stderr, "unusable: %s\n", argv[k + 1]);
            return 1;
        }
        players[k - 1].setVolume(kNeutralVolume / 4);
    }
    mix.pitch().setPosition(10);
    output.setSource(&mix);
    for (int k = 1; k <= 4; ++k)
        mix.enable(k);
    if (!output.start()) {
        std::fprintf(stderr, "no output: %s\n", output.lastError().c_str());
        return 1;
    }
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    while (elapsed() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the playout tick
        for (int k = 1; k <= 4; ++k)
            if (!mix.isPlaying(k)) mix.enable(k);
        if (output.state() != OutputState::Playing) {
            std::fprintf(stderr, "output lost\n");
            return 1;
        }
    }
    const double wall = elapsed(), cpu = cpuSeconds() - cpu0;
    uint64_t late = 0;
    for (const Player& p : players)
        late += p.underruns();
    std::printf("veltra real-time mix of 4 players: %.0f s, CPU %.2f %% of one core, underruns %llu "
                "(not decoded in time) + %llu (device ran dry), %.1f s played\n",
                wall, 100.0 * cpu / wall, static_cast<unsigned long long>(late),
                static_cast<unsigned long long>(output.backend().deviceUnderruns()),
                double(output.bytesPlayed()) / kBytesPerSecond);
    output.close();
    return 0;
}
