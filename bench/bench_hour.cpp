// A crossfaded hour: the tracks named on the command line, played one after the other on the two music
// players with 5 s overlaps (the old one fading out while the new one starts), rendered in virtual time
// into a WAV file. Prints the audio length, the wall time, x real time and the peak memory.
// Usage: bench_hour OUT.wav TRACK...
#include "audio/audioformat.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace veltra::audio;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.wav TRACK...\n", argv[0]);
        return 2;
    }
    constexpr int64_t kOverlapMs = 5000;
    auto backend = std::make_unique<VirtualBackend>();
    VirtualBackend* device = backend.get();
    if (!device->setWavFile(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    WaveOutput output(std::move(backend));
    Player players[2];
    Mix mix;
    mix.setInput(1, &players[0]);
    mix.setInput(2, &players[1]);
    output.setSource(&mix);
    output.start();

    const auto t0 = std::chrono::steady_clock::now();
    int64_t rendered = 0;
    for (int i = 2; i < argc; ++i) {
        const int k = (i % 2) + 1;
        Player& p = players[k - 1];
        if (!p.setFileName(argv[i])) {
            std::fprintf(stderr, "unusable: %s\n", argv[i]);
            continue;
        }
        Player& old = players[2 - k];
        mix.enable(k);
        if (old.isPlaying()) old.fadeOut(kOverlapMs);
        // Play until the mix lead of this track (or its end when it is the last).
        const bool last = i == argc - 1;
        const int64_t until = last ? p.endPos() : p.endPos() - kOverlapMs;
        rendered += device->render(msToFrames(until - p.position()));
    }
    while (players[0].isPlaying() || players[1].isPlaying())
        rendered += device->render(kSampleRate / 10);
    device->setWavFile({});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double audio = double(rendered) / kSampleRate;
    std::printf("veltra: %.1f s of audio in %.2f s: %.1f x real time, peak memory %.1f MB\n", audio, wall,
                audio / wall, double(usage.ru_maxrss) / 1024.0);
    return 0;
}
