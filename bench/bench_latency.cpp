// From a jingle key to the sound server: the real output (PortAudio into the sound server) with playout's
// default buffers of a new installation, a song playing under it and two CPU-bound processes beside it,
// the jingle key pressed every few seconds. The server's monitor of its output is captured back; the
// time from the key (the jingle's file opened and its input enabled, as the key does) to the jingle's first
// sound at the server's output is the key's latency. Underruns: the song's tone dropping out in the capture,
// the players' audio not decoded in time, and the device running dry. Beside them, in the same run, the
// sound server's own figure for the output stream's latency and the latency the device granted.
// Usage: bench_latency [--seconds N] [--buffer-size BYTES] [--buffers N] [--hogs N]
//        (defaults: 600 s, playout's defaults, 2 CPU-bound processes); BENCH_LATENCY_DEBUG=1 in the
//        environment lists the time of each drop-out on stderr.
#include "audio/audioformat.h"
#include "audio/audiotestutil.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"
#include "audio/serveroutput.h"
#include "playout/engine/settings.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace veltra::audio;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double>(t - t0).count();
}

// The server's output as heard: its monitor recorded in 10 ms fragments. Each fragment's first frame is
// placed in time by the record stream's latency (how long ago the last frame read was played).
class MonitorCapture {
  public:
    struct Mark {
        int64_t frame; // index of the fragment's first frame in the capture
        double when;   // seconds since t0 at which the server played it
    };

    bool start(Clock::time_point t0, int64_t expectedFrames) {
        m_t0 = t0;
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = 441 * 4;
        int error = 0;
        m_pa = pa_simple_new(nullptr, "bench_latency", PA_STREAM_RECORD, "out.monitor", "monitor", &spec,
                             nullptr, &attr, &error);
        if (!m_pa) {
            std::fprintf(stderr, "no capture: %s\n", pa_strerror(error));
            return false;
        }
        m_samples.reserve(size_t(expectedFrames) * 2);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_pa) pa_simple_free(m_pa);
        m_pa = nullptr;
    }
    // After stop().
    const std::vector<int16_t>& samples() const { return m_samples; }
    double timeOf(int64_t frame) const {
        auto it = std::upper_bound(m_marks.begin(), m_marks.end(), frame,
                                   [](int64_t f, const Mark& m) { return f < m.frame; });
        if (it == m_marks.begin()) return -1;
        --it;
        return it->when + double(frame - it->frame) / 44100.0;
    }

  private:
    void run() {
        std::vector<int16_t> block(441 * 2);
        while (!m_stop) {
            int error = 0;
            if (pa_simple_read(m_pa, block.data(), block.size() * 2, &error) < 0) break;
            const auto now = Clock::now();
            const double latency = double(pa_simple_get_latency(m_pa, &error)) / 1e6;
            const int64_t first = int64_t(m_samples.size() / 2);
            m_marks.push_back({first, since(m_t0, now) - latency - 441 / 44100.0});
            m_samples.insert(m_samples.end(), block.begin(), block.end());
        }
    }

    pa_simple* m_pa = nullptr;
    Clock::time_point m_t0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<int16_t> m_samples;
    std::vector<Mark> m_marks;
};

// Goertzel power of freq over frames [from, from + n) of the left channel, as the amplitude of a sine.
double toneAmplitude(const std::vector<int16_t>& s, int64_t from, int n, double freq) {
    const double w = 2 * M_PI * freq / 44100.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double x = s[size_t(from + i) * 2] / 32768.0;
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / n;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

std::vector<pid_t> startHogs(int count) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
            volatile uint64_t spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stopHogs(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    const veltra::engine::PlayoutSettings defaults;
    int seconds = 600, bufferSize = defaults.BUFsize, buffers = defaults.BUFnum, hogCount = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--seconds")
            seconds = std::max(5, v);
        else if (a == "--buffer-size")
            bufferSize = v;
        else if (a == "--buffers")
            buffers = v;
        else if (a == "--hogs")
            hogCount = std::max(0, v);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--buffer-size BYTES] [--buffers N] [--hogs N]\n",
                         argv[0]);
            return 2;
        }
    }

    QTemporaryDir dir;
    const std::string song = dir.filePath("song.wav").toStdString();
    const std::string jingle = dir.filePath("jingle.wav").toStdString();
    // The song: a 440 Hz tone for the whole run; the jingle: one second of 1000 Hz.
    if (!test::writeWav16(song, 44100, 2, int64_t(seconds + 5) * 44100, test::sine(440, 44100, 0.2)) ||
        !test::writeWav16(jingle, 44100, 2, 44100, test::sine(1000, 44100, 0.5))) {
        std::fprintf(stderr, "cannot write the test tones in %s\n", qPrintable(dir.path()));
        return 1;
    }

    WaveOutput output(makePortAudioBackend());
    output.setBufferSize(bufferSize);
    output.setNumBuffers(buffers);
    Player songPlayer, jinglePlayer;
    Mix mix;
    mix.setInput(1, &songPlayer);
    mix.setInput(4, &jinglePlayer);
    output.setSource(&mix);
    if (!songPlayer.setFileName(song)) return 1;

    const auto t0 = Clock::now();
    MonitorCapture capture;
    if (!capture.start(t0, int64_t(seconds + 5) * 44100)) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<pid_t> hogs = startHogs(hogCount);
    mix.enable(1);
    if (!output.start()) {
        stopHogs(hogs);
        capture.stop();
        std::fprintf(stderr, "no output: %s\n", output.lastError().c_str());
        return 1;
    }
    const double songStart = since(t0, Clock::now());
    const double granted = output.backend().latencySeconds();

    // A key every 3 s (at a time that does not fall on the output's period), the jingle playing 1 s; the
    // server asked for its figure between keys.
    std::vector<double> keys, serverFigures;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() + std::chrono::seconds(3) < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double figure = serverStreamLatency(1000);
        if (figure >= 0) serverFigures.push_back(figure);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 + 7 * (keys.size() % 5)));
        keys.push_back(since(t0, Clock::now()));
        mix.close(4);
        jinglePlayer.setFileName(jingle);
        mix.enable(4);
        if (output.state() != OutputState::Playing) {
            std::fprintf(stderr, "output lost\n");
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double songEnd = since(t0, Clock::now()) - 0.5;
    stopHogs(hogs);
    const uint64_t deviceDry = output.backend().deviceUnderruns();
    const uint64_t late = songPlayer.underruns() + jinglePlayer.underruns();
    output.close();
    capture.stop();

    // Each key's onset: the first 10 ms window (in steps of 2.5 ms) after the key with the jingle's tone at
    // half its level or more; the sound began about half a window into it.
    const std::vector<int16_t>& s = capture.samples();
    const int64_t frames = int64_t(s.size() / 2);
    std::vector<double> latencies;
    int missed = 0;
    int64_t from = 0;
    for (double key : keys) {
        while (from + 441 < frames && capture.timeOf(from) < key - 0.01)
            from += 110;
        int64_t at = -1;
        for (int64_t f = from; f + 441 < frames && capture.timeOf(f) < key + 3.0; f += 110)
            if (toneAmplitude(s, f, 441, 1000) > 0.25) {
                at = f + 220;
                break;
            }
        if (at < 0) {
            ++missed;
            continue;
        }
        latencies.push_back(capture.timeOf(at) - key);
        from = at;
    }
    // Drop-outs: 10 ms windows while the song plays where its tone is missing.
    int dropouts = 0;
    for (int64_t f = 0; f + 441 < frames; f += 441) {
        const double t = capture.timeOf(f);
        if (t < songStart + 1.5 || t > songEnd) continue;
        if (toneAmplitude(s, f, 441, 440) < 0.05) {
            ++dropouts;
            if (std::getenv("BENCH_LATENCY_DEBUG")) std::fprintf(stderr, "drop-out at %.3f s\n", t);
        }
    }

    const double mean = latencies.empty() ? 0
                                          : std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                                                double(latencies.size());
    std::printf("output: %d buffers of %d bytes (%.0f ms asked), %d CPU-bound processes beside it, %d s\n",
                buffers, bufferSize, 1000.0 * double(bufferSize) * buffers / kBytesPerSecond, hogCount,
                seconds);
    std::printf("key to the sound server's output (%zu keys, %d not heard): mean %.0f ms, median %.0f ms, "
                "95th percentile %.0f ms, max %.0f ms (target <= 150 ms)\n",
                latencies.size(), missed, 1000 * mean, 1000 * percentile(latencies, 0.5),
                1000 * percentile(latencies, 0.95), 1000 * percentile(latencies, 1.0));
    std::printf(
        "sound server's own latency of the output stream (%zu readings): median %.0f ms, max %.0f ms; "
        "latency the device granted %.0f ms\n",
        serverFigures.size(), 1000 * percentile(serverFigures, 0.5), 1000 * percentile(serverFigures, 1.0),
        1000 * granted);
    std::printf("underruns: %d drop-outs of 10 ms heard, %llu not decoded in time, %llu device ran dry "
                "(target 0)\n",
                dropouts, static_cast<unsigned long long>(late), static_cast<unsigned long long>(deviceDry));
    return 0;
}
