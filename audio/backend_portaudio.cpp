// Real devices through PortAudio's ALSA host API (which reaches PulseAudio or PipeWire through the "pulse"
// and "default" ALSA devices, or a card directly).
#include "audio/audioformat.h"
#include "audio/outputbackend.h"
#include "audio/serveroutput.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <sched.h>
#include <string>

namespace veltra::audio {

namespace {

// ALSA prints its device probing complaints to stderr; the operator has no use for them.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio's JACK host API probes for a JACK server and, when none runs (the usual case: the station
// plays through ALSA or the sound server), the JACK client library prints its failures to stderr. When
// that library is loaded with PortAudio, give it quiet handlers.
void quietJackMessage(const char*) {}
void quietJack() {
    using Setter = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (void* f = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<Setter>(f)(quietJackMessage);
}

// The sound server's client library carries the audio from the device to the server on a thread of its
// own ("threaded-ml"); the device thread's real-time scheduling is of no use while that thread waits behind
// busy processes, and the server's buffer runs dry. Each such thread of the process gets real-time
// scheduling at the lowest priority where the system allows it (it keeps normal scheduling otherwise).
void raiseServerClientThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid.empty() || tid[0] == '.') continue;
        std::ifstream comm("/proc/self/task/" + tid + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "threaded-ml") continue;
        sched_param param{};
        param.sched_priority = 1;
        ::sched_setscheduler(pid_t(std::stol(tid)), SCHED_FIFO, &param);
    }
    ::closedir(tasks);
}

// PortAudio is initialised once per process and kept while any backend lives.
std::mutex g_paMutex;
int g_paUsers = 0;

bool paAcquire() {
    std::lock_guard lock(g_paMutex);
    if (g_paUsers == 0) {
        snd_lib_error_set_handler(quietAlsa);
        quietJack();
        if (Pa_Initialize() != paNoError) return false;
    }
    ++g_paUsers;
    return true;
}

void paRelease() {
    std::lock_guard lock(g_paMutex);
    if (--g_paUsers == 0) Pa_Terminate();
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class PortAudioBackend final : public OutputBackend {
  public:
    PortAudioBackend() : m_initialised(paAcquire()) {}
    ~PortAudioBackend() override {
        close();
        if (m_initialised) paRelease();
    }

    std::vector<std::string> deviceNames() override {
        std::vector<std::string> names;
        for (PaDeviceIndex i : outputDevices())
            names.emplace_back(Pa_GetDeviceInfo(i)->name);
        return names;
    }

    // The sound server's own name for its default output when a server answers (the ALSA "default"
    // device reaches it); otherwise the name of PortAudio's default device.
    std::string defaultDeviceName() override {
        const QString server = serverDefaultOutputName(1000);
        if (!server.isEmpty()) return server.toStdString();
        if (!m_initialised) return {};
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        return info && info->name ? info->name : std::string();
    }

    bool open(const DeviceSettings& settings, DeviceCallback* callback) override {
        close();
        if (!m_initialised) return fail("the audio system did not start");
        PaDeviceIndex device = paNoDevice;
        if (settings.device <= 0) {
            device = Pa_GetDefaultOutputDevice();
        } else {
            const std::vector<PaDeviceIndex> devices = outputDevices();
            if (size_t(settings.device) <= devices.size()) device = devices[size_t(settings.device - 1)];
        }
        if (device == paNoDevice) return fail("no such output device");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = kChannels;
        out.sampleFormat = paInt16;
        out.suggestedLatency = settings.latency();
        if (info && out.suggestedLatency < info->defaultLowOutputLatency)
            out.suggestedLatency = info->defaultLowOutputLatency;
        m_callback = callback;
        m_periodMs = int64_t(settings.framesPerBuffer) * 1000 / kSampleRate;
        const PaError err = Pa_OpenStream(&m_stream, nullptr, &out, kSampleRate,
                                          unsigned(std::max(64, settings.framesPerBuffer)), paClipOff,
                                          &PortAudioBackend::paCallback, this);
        if (err != paNoError) {
            m_stream = nullptr;
            return fail(Pa_GetErrorText(err));
        }
        // The device thread asks for real-time scheduling where the system allows it (it falls back to normal
        // scheduling otherwise), so busy processes on the machine do not starve the sound card.
        if (Pa_GetDeviceInfo(device)->hostApi == Pa_HostApiTypeIdToHostApiIndex(paALSA)) {
            PaAlsa_EnableRealtimeScheduling(m_stream, 1);
            raiseServerClientThreads();
        }
        const PaStreamInfo* granted = Pa_GetStreamInfo(m_stream);
        m_latency = granted ? granted->outputLatency : 0;
        return true;
    }

    bool start() override {
        if (!m_stream) return false;
        m_lastCallbackMs.store(nowMs(), std::memory_order_relaxed);
        const PaError err = Pa_StartStream(m_stream);
        if (err != paNoError) return fail(Pa_GetErrorText(err));
        m_started = true;
        return true;
    }

    void stop() override {
        if (m_stream && m_started && !lost()) Pa_AbortStream(m_stream);
        m_started = false;
    }

    void close() override {
        if (!m_stream) return;
        if (m_started && lost()) {
            // The device is gone: closing may wait on a server that no longer answers. Leave the stream
            // (a few kilobytes) rather than hang the control thread.
            m_stream = nullptr;
            m_started = false;
            m_latency = 0;
            return;
        }
        stop();
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
        m_latency = 0;
    }

    bool lost() const override {
        if (!m_stream || !m_started) return false;
        if (Pa_IsStreamActive(m_stream) != 1) return true;
        // The callback stopped coming: the device stalled or went away.
        const int64_t silentMs = nowMs() - m_lastCallbackMs.load(std::memory_order_relaxed);
        return silentMs > std::max<int64_t>(1000, 8 * m_periodMs);
    }

    std::string lastError() const override { return m_error; }
    uint64_t deviceUnderruns() const override { return m_underruns.load(std::memory_order_relaxed); }
    double latencySeconds() const override { return m_stream ? m_latency : 0; }

  private:
    bool fail(const std::string& text) {
        m_error = text;
        return false;
    }

    static std::vector<PaDeviceIndex> outputDevices() {
        std::vector<PaDeviceIndex> devices;
        const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxOutputChannels >= kChannels && (alsa < 0 || info->hostApi == alsa))
                devices.push_back(i);
        }
        return devices;
    }

    static int paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                          PaStreamCallbackFlags flags, void* self) {
        auto* me = static_cast<PortAudioBackend*>(self);
        if (flags & paOutputUnderflow) me->m_underruns.fetch_add(1, std::memory_order_relaxed);
        me->m_lastCallbackMs.store(nowMs(), std::memory_order_relaxed);
        me->m_callback->process(static_cast<int16_t*>(output), int(frames));
        return paContinue;
    }

    bool m_initialised;
    PaStream* m_stream = nullptr;
    DeviceCallback* m_callback = nullptr;
    bool m_started = false;
    int64_t m_periodMs = 23;
    double m_latency = 0; // seconds, as granted at the open
    // Written by the audio thread, read by the control thread; relaxed: a lone time stamp.
    std::atomic<int64_t> m_lastCallbackMs{0};
    std::atomic<uint64_t> m_underruns{0}; // relaxed: a counter
    std::string m_error;
};

} // namespace

std::unique_ptr<OutputBackend> makePortAudioBackend() {
    return std::make_unique<PortAudioBackend>();
}

} // namespace veltra::audio
