/*
 * Keeps an index of where the day order of the fixed-size history records breaks, and answers a
 * date query by binary-searching each run of that index. entriesOf opens the file and calls
 * refresh, which compares device, inode, size and the last indexed key to decide whether to keep
 * the index, extend it or rebuild it. indexFrom reads the dates of new records in chunks and notes
 * run starts, and lowerBound finds the date's span inside one run. The index state (m_count,
 * m_lastKey, m_runStarts, m_device, m_inode) lasts from one query to the next. Any failed read or
 * mismatch falls back to a full readHistoryOfDate scan, and m_lastQueryScanned records that.
 */
#include "history/model/historyindex.h"

#include "common/binary.h"
#include "common/daycount.h"
#include "common/fd.h"
#include "common/openfile.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

namespace {

// Records read by one pread while indexing, so a chunk buffer holds 1024 * kHistoryRecordSize
// bytes.
constexpr qint64 kChunkRecords = 1024;

// Reads exactly `size` bytes at `offset`; false on an error or when the file is shorter.
bool readExactly(int fd, char* p, qint64 size, qint64 offset) {
    while (size > 0) {
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped;
        // pread also leaves the descriptor's file position unchanged.
        const ssize_t n = ::pread(fd, p, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before `size` bytes were read, so a record cut short
        // counts as a failure.
        if (n <= 0) return false;
        p += n;
        size -= n;
        offset += n;
    }
    return true;
}

} // namespace

double historyDayKey(double playDate) {
    // NaN compares false with every number; mapping it to -infinity gives it a fixed place below
    // every day, so the order checks and the binary search still work and the `!= day` check in
    // entriesOf never matches it.
    if (std::isnan(playDate)) return -std::numeric_limits<double>::infinity();
    // For example, 45000.75 gives 45000, and -1.25 gives -2, because floor rounds down.
    return std::floor(playDate);
}

HistoryIndex::HistoryIndex(QString path) : m_path(std::move(path)) {}

// Only clears the index; the next indexFrom starts again from record 0. refresh sets device and
// inode afterwards.
void HistoryIndex::rebuild() {
    m_count = 0;
    m_lastKey = 0;
    m_runStarts.clear();
}

double HistoryIndex::keyAt(int fd, qint64 record, bool* ok) const {
    char bytes[8];
    // The byte offset of the record's PlayDate field, whose 8 bytes are read as a double.
    if (!readExactly(fd, bytes, 8, record * kHistoryRecordSize + history_offset::PlayDate)) {
        *ok = false;
        return 0;
    }
    return historyDayKey(bin::getF64(bytes, 0));
}

bool HistoryIndex::indexFrom(int fd, qint64 first, qint64 count) {
    QByteArray chunk;
    // Starting from the last indexed key means an appended record older than the last indexed one
    // opens a new run. After a rebuild this is 0, but record 0 opens a run anyway.
    double previous = m_lastKey;
    for (qint64 at = first; at < count; at += kChunkRecords) {
        // The last chunk may be shorter: with count 2500 and first 0 the chunks hold 1024, 1024
        // and 452 records.
        const qint64 n = std::min(kChunkRecords, count - at);
        chunk.resize(qsizetype(n * kHistoryRecordSize));
        if (!readExactly(fd, chunk.data(), chunk.size(), at * kHistoryRecordSize)) return false;
        for (qint64 i = 0; i < n; ++i) {
            const double key = historyDayKey(
                bin::getF64(chunk.constData() + i * kHistoryRecordSize, history_offset::PlayDate));
            // Keys 5, 5, 6, 4, 4, 7 give run starts 0 and 3; equal keys stay in one run.
            if (at + i == 0 || key < previous) m_runStarts.push_back(at + i);
            previous = key;
        }
    }
    // These are set only after every chunk was read; when a read fails, refresh rebuilds.
    m_count = count;
    m_lastKey = previous;
    return true;
}

bool HistoryIndex::refresh(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Integer division drops a partial record at the end, so that record is indexed only once it
    // is complete.
    const qint64 count = qint64(st.st_size) / kHistoryRecordSize;
    const bool sameFile = quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode;
    // A different file (another device or inode) or a shorter one makes the whole index invalid.
    if (!sameFile || count < m_count) rebuild();
    if (m_count > 0) {
        // The file is only ever appended to; a different last record means it was replaced in place.
        bool ok = true;
        const double last = keyAt(fd, m_count - 1, &ok);
        // A failed read of that record also starts the index anew.
        if (!ok || last != m_lastKey) rebuild();
    }
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    // Only the records past m_count are read; after a rebuild m_count is 0, so the whole file is
    // indexed.
    if (count > m_count && !indexFrom(fd, m_count, count)) {
        // The partial index is dropped, so no runs are kept for records that were never read.
        rebuild();
        return false;
    }
    return true;
}

// The first record in [first, last) whose key is not below `key`; the run is in non-decreasing order.
qint64 HistoryIndex::lowerBound(int fd, qint64 first, qint64 last, double key, bool* ok) const {
    qint64 lo = first, hi = last;
    // The search stops once a read fails; the caller then sees *ok false and ignores the position.
    while (lo < hi && *ok) {
        // This form of the midpoint cannot overflow the way lo + hi could.
        const qint64 mid = lo + (hi - lo) / 2;
        if (keyAt(fd, mid, ok) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

QList<HistoryRecord> HistoryIndex::entriesOf(const QDate& date, const std::set<quint8>& kinds) {
    // The flag is reset first, so it reports only this query.
    m_lastQueryScanned = false;
    QList<HistoryRecord> out;
    // An empty kind set or an invalid date returns at once, without opening the file.
    if (kinds.empty() || !date.isValid()) return out;
    // A FIFO, a device or a folder in place of the file gives no entries, without waiting.
    const Fd fd(openRegularFile(m_path, O_RDONLY));
    if (fd.get() < 0) {
        // With the file missing, the index is dropped, so a file that appears later is indexed
        // from its start.
        rebuild();
        return out;
    }
    const auto scan = [&] {
        m_lastQueryScanned = true;
        return readHistoryOfDate(m_path, date, kinds);
    };
    // Past kMaxRuns runs, the two binary searches per run are skipped and the whole file is
    // decoded instead.
    if (!refresh(fd.get()) || m_runStarts.size() > size_t(kMaxRuns)) return scan();

    // Every record of the date has a key in [day, day + 1).
    const double day = dayCountOfDate(date);
    QByteArray span;
    for (size_t r = 0; r < m_runStarts.size(); ++r) {
        const qint64 first = m_runStarts[r];
        // A run ends where the next one starts, or at the last indexed record.
        const qint64 last = r + 1 < m_runStarts.size() ? m_runStarts[r + 1] : m_count;
        bool ok = true;
        // lo is the first key >= day and hi the first key >= day + 1. For keys 10, 11, 11, 12 and
        // day 11 this gives lo 1 and hi 3.
        const qint64 lo = lowerBound(fd.get(), first, last, day, &ok);
        const qint64 hi = lowerBound(fd.get(), lo, last, day + 1, &ok);
        if (!ok) return scan();
        if (hi == lo) continue;
        span.resize(qsizetype((hi - lo) * kHistoryRecordSize));
        if (!readExactly(fd.get(), span.data(), span.size(), lo * kHistoryRecordSize)) return scan();
        for (qint64 i = 0; i < hi - lo; ++i) {
            const char* p = span.constData() + i * kHistoryRecordSize;
            if (!kinds.contains(bin::getU8(p, history_offset::kind))) continue;
            // A record in the span whose day differs from the searched one means the file no
            // longer matches the index, so the scan answers the whole query instead.
            if (historyDayKey(bin::getF64(p, history_offset::PlayDate)) != day) return scan();
            // Runs are visited in file order and each span is read front to back, so the output
            // stays in file order.
            out.append(decodeHistoryRecord(p));
        }
    }
    return out;
}

} // namespace veltra
