// Recording: the growing WAVE file, readable at every moment.
#include "audio/audioformat.h"
#include "audio/capture.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace veltra::audio {

// ---------------------------------------------------------------------------------------------------------
// The growing WAVE file. Header: RIFF/RF64 (12 bytes), JUNK/ds64 (8 + 28), fmt (8 + 16), data (8), then data.

namespace {

// Writes v least significant byte first, the little-endian order every RIFF size and number uses;
// put64 below does the same over eight bytes.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds the complete fixed-size header for dataBytes of samples; the data chunk's size sits at
// offset 76 and the samples follow it. The JUNK chunk has the same 28-byte payload as ds64, so
// turning the file into RF64 later rewrites the header in place without moving any sample data.
std::array<uint8_t, WavFileWriter::kHeaderBytes> wavHeader(uint64_t dataBytes, bool rf64) {
    std::array<uint8_t, WavFileWriter::kHeaderBytes> h{};
    uint8_t* p = h.data();
    // Counts everything after the 8-byte RIFF id and size field, e.g. 4000 data bytes with an
    // 80-byte header give 4072.
    const uint64_t riffBytes = WavFileWriter::kHeaderBytes - 8 + dataBytes;
    std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
    // RF64 marks its 32-bit size fields with 0xFFFFFFFF; the true 64-bit sizes are then read from
    // ds64.
    put32(p + 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffBytes));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, rf64 ? "ds64" : "JUNK", 4);
    put32(p + 16, 28);
    if (rf64) {
        put64(p + 20, riffBytes);
        put64(p + 28, dataBytes);
        put64(p + 36, dataBytes / kBytesPerFrame); // sample frames
        put32(p + 44, 0);                          // no table
    }
    std::memcpy(p + 48, "fmt ", 4);
    put32(p + 52, 16);
    // Only the low bytes of the 16-bit format fields are written; the zero-initialised array
    // supplies the high bytes.
    p[56] = 1; // PCM
    p[58] = static_cast<uint8_t>(kChannels);
    put32(p + 60, static_cast<uint32_t>(kSampleRate));
    put32(p + 64, static_cast<uint32_t>(kBytesPerSecond));
    p[68] = static_cast<uint8_t>(kBytesPerFrame);
    p[70] = 16;
    std::memcpy(p + 72, "data", 4);
    put32(p + 76, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
    return h;
}

// Loops because write() may take fewer bytes than asked; EINTR is retried, and a zero return
// counts as failure so the loop cannot spin forever.
bool writeAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

WavFileWriter::~WavFileWriter() {
    close();
}

bool WavFileWriter::fail(const QString& what) {
    // Reads errno, so it must come straight after the failing system call, before anything else
    // can change errno.
    m_error = QStringLiteral("%1 \"%2\": %3").arg(what, m_path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool WavFileWriter::open(const QString& path) {
    close();
    m_path = path;
    m_error.clear();
    m_dataBytes = 0;
    m_rf64 = false;
    // O_TRUNC empties any existing file at this path.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) return fail(QStringLiteral("Cannot create"));
    // A header for zero samples is synced at once, so from this point the file is a valid, empty
    // WAVE file.
    const auto header = wavHeader(0, false);
    if (!writeAll(m_fd, header.data(), header.size()) || ::fsync(m_fd) != 0) {
        fail(QStringLiteral("Cannot write"));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Make the new name itself durable.
    const int dir =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    // A failed directory sync is ignored; the open still succeeds.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool WavFileWriter::write(const int16_t* samples, int64_t frames) {
    if (m_fd < 0) return false;
    if (frames <= 0) return true;
    const size_t bytes = static_cast<size_t>(frames) * kBytesPerFrame;
    if (!writeAll(m_fd, reinterpret_cast<const uint8_t*>(samples), bytes))
        return fail(QStringLiteral("Cannot write"));
    // Only the count grows here; the header on disk keeps claiming the old size until the next
    // commit.
    m_dataBytes += bytes;
    return true;
}

bool WavFileWriter::commit() {
    if (m_fd < 0) return false;
    // Data first, then the sizes that cover it: the header never claims data that is not on disk.
    if (::fdatasync(m_fd) != 0) return fail(QStringLiteral("Cannot write"));
    // Once the RIFF size would pass m_riffLimit, the file switches to RF64 and stays RF64 until
    // the next open.
    if (!m_rf64 && kHeaderBytes - 8 + m_dataBytes > m_riffLimit) m_rf64 = true;
    const auto header = wavHeader(m_dataBytes, m_rf64);
    // pwrite leaves the file offset at the end, so later writes keep appending.
    if (::pwrite(m_fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return fail(QStringLiteral("Cannot write"));
    return true;
}

bool WavFileWriter::close() {
    if (m_fd < 0) return true;
    // Commit first, then a full fsync; the first error's message is kept in m_error.
    bool ok = commit();
    if (::fsync(m_fd) != 0 && ok) ok = fail(QStringLiteral("Cannot write"));
    ::close(m_fd);
    m_fd = -1;
    return ok;
}

} // namespace veltra::audio
