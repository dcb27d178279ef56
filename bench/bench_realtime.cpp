// The real-time mix of playout: two music players (one MP3), the commercials player and a pitch-shifted
// jingle, all playing at once into the sound server through PortAudio for the given time (each restarts
// when it ends). Prints the share of one core the whole process used (decoding, resampling, pitch,
// mixing) and the underruns: audio not decoded in time, and device buffers that ran dry.
// The run is made twice in a row: without the items' loudness gains, then with a gain on every player
// (as the air has when every item is brought to its target), and both are printed. Before them, the mix
// itself (the work of the audio callback) over the same files, timed alone without and with the gains.
// Usage: bench_realtime SECONDS MUSIC.mp3 MUSIC.wav SPOT.wav JINGLE.wav
#include "audio/audioformat.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace veltra::audio;

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of one core that the mix of the four files takes in the audio callback alone: every block
// decoded ahead (prepare), then only Mix::render timed, over `seconds` of audio.
double mixShare(char** files, double gainDb, int seconds) {
    Player players[4];
    Mix mix;
    for (int k = 1; k <= 4; ++k) {
        mix.setInput(k, &players[k - 1]);
        players[k - 1].setFileName(files[k - 1]);
        players[k - 1].setVolume(kNeutralVolume / 4);
        players[k - 1].setItemGain(gainDb * (k % 2 ? 1 : -0.5));
    }
    mix.pitch().setPosition(10);
    for (int k = 1; k <= 4; ++k)
        mix.enable(k);
    constexpr int kBlock = 1024;
    std::vector<float> out(size_t(kBlock) * 2);
    double spent = 0;
    const int64_t blocks = int64_t(seconds) * kSampleRate / kBlock;
    for (int64_t b = 0; b < blocks; ++b) {
        for (int k = 1; k <= 4; ++k)
            if (!mix.isPlaying(k)) mix.enable(k);
        mix.prepare(kBlock);
        const auto t = std::chrono::steady_clock::now();
        mix.render(out.data(), kBlock);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    return 100.0 * spent / (double(blocks) * kBlock / kSampleRate);
}

// The four files played at once on the sound server for `seconds`, each player with an item's gain of
// about gainDb; prints the process's share of one core and the underruns. Returns the exit status.
int realTime(char** argv, int seconds, double gainDb) {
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
        players[k - 1].setItemGain(gainDb * (k % 2 ? 1 : -0.5));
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
    std::printf("veltra real-time mix of 4 players %s: %.0f s, CPU %.2f %% of one core, underruns %llu "
                "(not decoded in time) + %llu (device ran dry), %.1f s played\n",
                gainDb == 0 ? "without gains" : "with loudness gains", wall, 100.0 * cpu / wall,
                static_cast<unsigned long long>(late),
                static_cast<unsigned long long>(output.backend().deviceUnderruns()),
                double(output.bytesPlayed()) / kBytesPerSecond);
    output.close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s SECONDS MUSIC.mp3 MUSIC.wav SPOT.wav JINGLE.wav\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    {
        // Alternated, so that both see the same caches and the same load of the machine.
        double without = 0, with = 0;
        for (int round = 0; round < 3; ++round) {
            without += mixShare(argv + 2, 0, 60) / 3;
            with += mixShare(argv + 2, -6, 60) / 3;
        }
        std::printf(
            "veltra mix callback alone (4 players, 3 x 60 s of audio each): without gains %.3f %% of one "
            "core, with the items' loudness gains %.3f %% (the gains cost %+.3f %%; target < 0.2 %%)\n",
            without, with, with - without);
    }
    for (const double gainDb : {0.0, -6.0})
        if (const int status = realTime(argv, seconds, gainDb); status != 0) return status;
    return 0;
}