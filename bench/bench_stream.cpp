// The internet stream's costs, printed as figures:
//  1. Encoding: the share of one core that encoding the air costs, MP3 at 128 kbit/s (LAME) and Ogg Vorbis
//     at quality 5, over 60 s of music-like sound (chords and noise), against the lame program encoding
//     the same sound in the same run.
//  2. Air-to-listener delay: a tone starts on the air (the output's callback, null device) and a listener
//     of a real Icecast 2 server (started here on a free port of 127.0.0.1) decodes the stream as it comes:
//     the time from the tone's first frame on the air to its first decoded frame, MP3 and Ogg.
// Usage: bench_stream
#include "audio/output.h"
#include "audio/streamencoder.h"
#include "audio/streamsender.h"
#include "stream/icecast.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <netinet/in.h>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

using namespace veltra::audio;
using namespace veltra::stream::test;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Chords with a little noise: closer to music than a sine for an encoder.
std::vector<int16_t> musicLike(int seconds) {
    std::vector<int16_t> s(size_t(seconds) * 44100 * 2);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.03);
    const double chords[4][3] = {
        {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const double t = double(i) / 44100;
        const auto& c = chords[(i / 44100) % 4];
        for (int ch = 0; ch < 2; ++ch) {
            double v = noise(rng);
            for (int k = 0; k < 3; ++k)
                v += 0.2 * std::sin(2 * std::numbers::pi * c[k] * (ch ? 1.003 : 1.0) * t);
            s[i * 2 + size_t(ch)] = int16_t(std::lrint(std::clamp(v, -1.0, 1.0) * 32000));
        }
    }
    return s;
}

double encodeShare(const EncoderParams& p, const std::vector<int16_t>& pcm, size_t* bytesOut) {
    auto e = makeStreamEncoder(p);
    std::vector<uint8_t> bytes;
    const double c0 = cpuSeconds(RUSAGE_SELF);
    for (size_t at = 0; at < pcm.size(); at += 2205 * 2) {
        bytes.clear();
        e->encode(pcm.data() + at, int(std::min<size_t>(2205, (pcm.size() - at) / 2)), bytes);
        *bytesOut += bytes.size();
    }
    e->finish(bytes);
    const double used = cpuSeconds(RUSAGE_SELF) - c0;
    return used / (double(pcm.size()) / 2 / 44100) * 100;
}

// The air: silence, then a tone from the moment start() is called (its first frame stamped).
class Onset final : public RenderSource {
  public:
    void start() { m_go.store(true); }
    Clock::time_point onsetAt() const { return m_at; }
    void render(float* out, int frames) noexcept override {
        const bool go = m_go.load();
        if (go && !m_started) {
            m_started = true;
            m_at = Clock::now();
        }
        for (int i = 0; i < frames; ++i) {
            const float v = go ? 0.5f * float(std::sin(m_phase)) : 0.0f;
            out[2 * i] = out[2 * i + 1] = v;
            if (go) m_phase += 2 * std::numbers::pi * 1000 / 44100;
        }
    }

  private:
    std::atomic<bool> m_go{false};
    bool m_started = false;
    Clock::time_point m_at{};
    double m_phase = 0;
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

bool loud(const int16_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::abs(int(s[i])) > 4000) return true;
    return false;
}

// Listens, decoding as the bytes come; returns when the first loud frame was decoded.
Clock::time_point listenForOnset(int port, const char* mount, StreamFormat format, std::atomic<bool>& ready) {
    const int fd = connectTo(port);
    const std::string req = std::string("GET ") + mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, req.data(), req.size(), 0);
    // Skip the response head.
    std::string head;
    char ch;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &ch, 1, 0) == 1)
        head += ch;
    ready.store(true);
    Clock::time_point found{};
    if (format == StreamFormat::Mp3) {
        mpg123_handle* m = mpg123_new(nullptr, nullptr);
        mpg123_param(m, MPG123_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(m);
        mpg123_format(m, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(m);
        std::vector<unsigned char> in(4096), out(4608); // one frame at a time
        while (found == Clock::time_point{}) {
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
            if (n <= 0) break;
            mpg123_feed(m, in.data(), size_t(n));
            // A read hands over what it decoded also when it then asks for more bytes.
            int r = MPG123_OK;
            while (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
                size_t done = 0;
                r = mpg123_read(m, out.data(), out.size(), &done);
                if (loud(reinterpret_cast<int16_t*>(out.data()), done / 2)) {
                    found = Clock::now();
                    break;
                }
            }
        }
        mpg123_delete(m);
    } else {
        ov_callbacks cb{};
        cb.read_func = [](void* ptr, size_t size, size_t n, void* src) -> size_t {
            const ssize_t got = ::recv(*static_cast<int*>(src), ptr, size * n, 0);
            return got > 0 ? size_t(got) / size : 0;
        };
        int sock = fd;
        OggVorbis_File vf;
        if (ov_open_callbacks(&sock, &vf, nullptr, 0, cb) == 0) {
            std::vector<char> buf(4096);
            int link = 0;
            while (true) {
                const long n = ov_read(&vf, buf.data(), int(buf.size()), 0, 2, 1, &link);
                if (n == OV_HOLE) continue;
                if (n <= 0) break;
                if (loud(reinterpret_cast<int16_t*>(buf.data()), size_t(n) / 2)) {
                    found = Clock::now();
                    break;
                }
            }
            ov_clear(&vf);
        }
    }
    ::close(fd);
    return found;
}

double delayMs(IcecastServer& server, StreamFormat format) {
    const char* mount = format == StreamFormat::Mp3 ? "/delay.mp3" : "/delay.ogg";
    Onset air;
    AirTap tap;
    WaveOutput output(makeNullBackend());
    output.setBufferSize(4096); // the buffer of 1024 frames that playout uses by default
    output.setSource(&air);
    output.addTap(&tap);
    output.start();
    StreamConfig c;
    c.enabled = true;
    c.server = QStringLiteral("127.0.0.1");
    c.port = server.port();
    c.mount = QString::fromLatin1(mount);
    c.format = format;
    StreamSender sender(c, QString::fromLatin1(kSourcePassword), tap);
    for (int i = 0; i < 250 && sender.status().state != StreamSender::State::Connected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::atomic<bool> ready{false};
    Clock::time_point heard{};
    std::thread listener([&] { heard = listenForOnset(server.port(), mount, format, ready); });
    while (!ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the listener is in the flow
    air.start();
    listener.join();
    output.close();
    if (heard == Clock::time_point{}) return -1;
    return std::chrono::duration<double, std::milli>(heard - air.onsetAt()).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = 60;
    const std::vector<int16_t> pcm = musicLike(seconds);
    size_t mp3Bytes = 0, oggBytes = 0;
    const double mp3 = encodeShare({StreamFormat::Mp3, 128, 44100, -2.0f, {}}, pcm, &mp3Bytes);
    const double ogg = encodeShare({StreamFormat::Ogg, 0, 44100, 5.0f, {}}, pcm, &oggBytes);

    // Baseline: the lame program on the same sound, same bitrate, in this run.
    QTemporaryDir dir;
    const std::string wav = dir.filePath(QStringLiteral("air.wav")).toStdString();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    sf_writef_short(f, pcm.data(), sf_count_t(pcm.size() / 2));
    sf_close(f);
    double lameShare = -1;
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    if (const pid_t pid = fork(); pid == 0) {
        execlp("lame", "lame", "--silent", "-b", "128", "-q", "5", wav.c_str(), (wav + ".mp3").c_str(),
               nullptr);
        _exit(127);
    } else if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            lameShare = (cpuSeconds(RUSAGE_CHILDREN) - c0) / seconds * 100;
    }

    std::printf("encoding %d s of music-like sound (share of one core, per second of air):\n", seconds);
    std::printf("  MP3 128 kbit/s (LAME, quality 5)   %6.2f %%   %.0f kbit/s sent\n", mp3,
                double(mp3Bytes) * 8 / seconds / 1000);
    std::printf("  Ogg Vorbis quality 5               %6.2f %%   %.0f kbit/s sent\n", ogg,
                double(oggBytes) * 8 / seconds / 1000);
    if (lameShare >= 0)
        std::printf(
            "  baseline: the lame program         %6.2f %%   (MP3 encoder here: %.2f x the program)\n",
            lameShare, mp3 / lameShare);
    std::printf("  target: under 5 %% each: %s\n", mp3 < 5 && ogg < 5 ? "met" : "NOT met");

    IcecastServer server;
    if (!server.start()) {
        std::printf("air-to-listener delay: no Icecast server could be started (icecast2 installed?)\n");
        return 1;
    }
    std::printf("air-to-listener delay (tone on the air to its first decoded frame at a listener of a local "
                "Icecast 2, burst 0):\n");
    for (StreamFormat format : {StreamFormat::Mp3, StreamFormat::Ogg}) {
        double sum = 0, worst = 0;
        int n = 0;
        for (int run = 0; run < 3; ++run) {
            const double d = delayMs(server, format);
            if (d < 0) continue;
            sum += d;
            worst = std::max(worst, d);
            ++n;
        }
        std::printf("  %-4s mean %6.0f ms, worst %6.0f ms over %d runs\n",
                    format == StreamFormat::Mp3 ? "MP3" : "Ogg", n ? sum / n : -1.0, worst, n);
    }
    return 0;
}
