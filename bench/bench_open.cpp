// The cost of opening audio files, as the playout engine pays it when it probes the tracks of a zone: a
// good WAV and a good MP3 (accepted), and broken files of a station's library (refused). For each: the mean
// time of one probe, the read calls it makes (from /proc/self/io), and the ratio against a baseline
// measured in the same run on the same file: open, one 4 KiB read, close.
// Usage: bench_open [SECONDS]   (the length of the good tracks, default 120; needs sox and lame)
#include "audio/decoder.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace veltra::audio;

namespace {

using Clock = std::chrono::steady_clock;

// Read system calls of this process so far.
uint64_t readCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return 0;
}

struct Figure {
    double ms = 0;
    double reads = 0;
};

template <typename F> Figure measure(F&& f) {
    f(); // warm the page cache
    int runs = 0;
    const uint64_t reads0 = readCalls();
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
        f();
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (runs < 3 || (elapsed < 0.5 && runs < 2000));
    const uint64_t reads = readCalls() - reads0;
    // The /proc read itself is one or two calls per measure; negligible against the runs.
    return {elapsed * 1000 / runs, double(reads) / runs};
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<unsigned char>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    char dirTemplate[] = "/tmp/veltra-bench-open-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string d = dir;
    const std::string wav = d + "/song.wav", mp3 = d + "/song.mp3";
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
                             " sine 300 sine 375 pinknoise vol 0.25 2>/dev/null && lame --quiet -b 192 '" +
                             wav + "' '" + mp3 + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "sox and lame are needed\n");
        return 1;
    }

    // A song's worth of PCM behind a damaged format chunk; random bytes; text under an MP3 name.
    std::vector<unsigned char> damaged = {'R', 'I', 'F', 'F'};
    const uint32_t pcmBytes = uint32_t(seconds) * 44100 * 4;
    put32(damaged, 4 + 8 + 16 + 8 + pcmBytes);
    for (const char* s : {"WAVE", "fmt "})
        damaged.insert(damaged.end(), s, s + 4);
    put32(damaged, 16);
    for (int i = 0; i < 16; ++i)
        damaged.push_back(0xEE);
    damaged.insert(damaged.end(), {'d', 'a', 't', 'a'});
    put32(damaged, pcmBytes);
    std::mt19937 random(3);
    const size_t header = damaged.size();
    damaged.resize(header + pcmBytes);
    for (size_t i = header; i < damaged.size(); i += 2) {
        const int v = int(8000 * std::sin(double(i) * 0.01)) + int(random() % 64);
        damaged[i] = uint8_t(v);
        damaged[i + 1] = uint8_t(v >> 8);
    }
    writeBytes(d + "/damaged.wav", damaged);
    std::vector<unsigned char> garbage(200000);
    for (auto& b : garbage)
        b = uint8_t(random());
    writeBytes(d + "/garbage.mp3", garbage);
    std::vector<unsigned char> text;
    for (int i = 0; i < 500; ++i)
        for (const char* s = "this is not audio\n"; *s; ++s)
            text.push_back(uint8_t(*s));
    writeBytes(d + "/text.mp3", text);

    struct Item {
        const char* what;
        std::string path;
    };
    const std::vector<Item> items = {
        {"accepted WAV", wav},
        {"accepted MP3", mp3},
        {"refused WAV, damaged format chunk + PCM", d + "/damaged.wav"},
        {"refused random bytes (.mp3)", d + "/garbage.mp3"},
        {"refused text (.mp3)", d + "/text.mp3"},
    };
    std::printf("opening audio files (%d s tracks): one probe, against open + 4 KiB read + close\n", seconds);
    for (const Item& item : items) {
        const bool usable = probeFile(item.path).usable();
        const Figure probe = measure([&] { (void)probeFile(item.path); });
        const Figure base = measure([&] {
            char block[4096];
            const int fd = ::open(item.path.c_str(), O_RDONLY);
            if (fd >= 0) {
                (void)!::read(fd, block, sizeof block);
                ::close(fd);
            }
        });
        std::printf("  %-42s %-8s %9.3f ms, %8.0f read calls; baseline %.4f ms; ratio %.1f\n", item.what,
                    usable ? "usable" : "refused", probe.ms, probe.reads, base.ms, probe.ms / base.ms);
    }
    (void)!std::system(("rm -rf '" + d + "'").c_str());
    return 0;
}
