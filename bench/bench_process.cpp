// bench_process: the recorder's normalize (peak search, then normalize into a new file that replaces the
// track, with the undo copy) on a 60-minute 16-bit stereo WAV, against `sox --norm` on the same file in the
// same run; each runs in a child process, so its time and its peak memory are its own. The same on a
// 6-minute file shows whether memory grows with the length.
//   bench_process [MINUTES]   (default 60)
#include "recorder/processing/pipeline.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace veltra::rec;

namespace {

// A tone at a quarter of full scale, written in blocks.
bool writeTone(const QString& path, int64_t frames) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    auto le32 = [](uint32_t v) {
        const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        return QByteArray(b, 4);
    };
    const uint32_t data = uint32_t(frames * 4);
    QByteArray h = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16);
    h += QByteArray("\x01\x00\x02\x00", 4) + le32(44100) + le32(176400) + QByteArray("\x04\x00\x10\x00", 4);
    h += "data" + le32(data);
    f.write(h);
    std::vector<int16_t> block(size_t(44100) * 2);
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(44100, frames - done);
        for (int64_t i = 0; i < n; ++i) {
            const auto v = int16_t(std::lround(8192.0 * std::sin(2 * M_PI * 440.0 * double(done + i) / 44100.0)));
            block[size_t(2 * i)] = v;
            block[size_t(2 * i + 1)] = v;
        }
        f.write(reinterpret_cast<const char*>(block.data()), n * 4);
        done += n;
    }
    return f.flush();
}

struct Figures {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs job in a child process; its wall time and peak resident memory.
Figures inChild(const std::function<int()>& job) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(job());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.maxRssKb = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

Figures ours(const QString& track) {
    return inChild([&] {
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        return runPipeline(req, {}).result == PipelineOutcome::Replaced ? 0 : 1;
    });
}

Figures sox(const QString& in, const QString& out) {
    return inChild([&] {
        execlp("sox", "sox", "--norm", QFile::encodeName(in).constData(), QFile::encodeName(out).constData(),
               static_cast<char*>(nullptr));
        return 127;
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    QTemporaryDir dir;
    std::printf("normalize of a %d-minute 16-bit stereo WAV (%.0f MB), each in a child process\n", minutes,
                minutes * 60.0 * 176400 / 1e6);
    for (int m : {minutes / 10, minutes}) {
        if (m <= 0) continue;
        const QString track = dir.filePath(QStringLiteral("track.wav"));
        const QString soxOut = dir.filePath(QStringLiteral("sox.wav"));
        QFile::remove(track);
        QFile::remove(track + QLatin1Char('~'));
        if (!writeTone(track, int64_t(m) * 60 * 44100)) {
            std::fprintf(stderr, "cannot write the test file\n");
            return 1;
        }
        const Figures s = sox(track, soxOut);
        QFile::remove(soxOut);
        const Figures o = ours(track);
        if (s.status != 0 || o.status != 0) {
            std::fprintf(stderr, "a run failed (sox %d, recorder %d)\n", s.status, o.status);
            return 1;
        }
        std::printf("%3d min  sox --norm: %6.2f s %7ld KB peak | recorder: %6.2f s %7ld KB peak | %.1fx faster\n",
                    m, s.seconds, s.maxRssKb, o.seconds, o.maxRssKb, s.seconds / o.seconds);
    }
    return 0;
}
