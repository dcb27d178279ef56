// The null device: plays into nothing at the pace of the wall clock (for stations without a sound card
// and for soak runs). Its thread calls the callback once per buffer period.
#include "audio/audioformat.h"
#include "audio/outputbackend.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace veltra::audio {

namespace {

class NullBackend final : public OutputBackend {
  public:
    ~NullBackend() override { close(); }

    bool open(const DeviceSettings& settings, DeviceCallback* callback) override {
        close();
        m_callback = callback;
        m_frames = std::max(64, settings.framesPerBuffer);
        m_buffer.assign(size_t(m_frames) * 2, 0);
        return true;
    }
    bool start() override {
        if (!m_callback) return false;
        if (m_thread.joinable()) return true;
        m_run.store(true, std::memory_order_relaxed);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop() override {
        m_run.store(false, std::memory_order_relaxed);
        if (m_thread.joinable()) m_thread.join();
    }
    void close() override {
        stop();
        m_callback = nullptr;
    }
    bool lost() const override { return false; }
    std::vector<std::string> deviceNames() override { return {"Null output"}; }
    std::string defaultDeviceName() override { return "Null output"; }

  private:
    void run() {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(int64_t(m_frames) * 1000000000 / kSampleRate);
        auto next = clock::now();
        while (m_run.load(std::memory_order_relaxed)) {
            m_callback->process(m_buffer.data(), m_frames);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    DeviceCallback* m_callback = nullptr;
    int m_frames = 1024;
    std::vector<int16_t> m_buffer;
    std::atomic<bool> m_run{false}; // relaxed: a lone stop flag
    std::thread m_thread;
};

} // namespace

std::unique_ptr<OutputBackend> makeNullBackend() {
    return std::make_unique<NullBackend>();
}

} // namespace veltra::audio
