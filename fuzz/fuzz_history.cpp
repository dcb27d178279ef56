// The play history: any bytes are read as whole records only, and the index of the history program
// finds for a date exactly what a plain scan of the file finds, also after the file grew.
#include "common/history.h"
#include "fuzz/fuzzsupport.h"
#include "history/model/historyindex.h"

#include <cstring>

using namespace veltra;

namespace {

// Records compared as they are stored (a time that is no number equals itself there).
bool same(const QList<HistoryRecord>& a, const QList<HistoryRecord>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (encodeHistoryRecord(a[i]) != encodeHistoryRecord(b[i])) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first bytes choose the date asked for (as days after the first record's) and where the file
    // is cut for a first query before the rest is "appended".
    if (size < 3) return 0;
    const int dayShift = int(int8_t(data[0])) % 4;
    const size_t cut = size_t(data[1]) * kHistoryRecordSize / 16;
    const std::set<quint8> kinds = data[2] & 1 ? std::set<quint8>{0, 1, 2} : std::set<quint8>{quint8(data[2] % 3)};
    data += 3;
    size -= 3;

    const auto file = [&](size_t n) { return fuzz::asFile(QStringLiteral("history.kvr"), data, n); };
    QString path = file(std::min(cut, size));
    const auto whole = readHistoryFile(path);
    VELTRA_FUZZ_CHECK(whole.has_value());

    QDate date(2026, 12, 13);
    if (size >= size_t(kHistoryRecordSize)) {
        const QDate first = decodeHistoryRecord(reinterpret_cast<const char*>(data)).date();
        if (first.isValid()) date = first.addDays(dayShift);
    }
    HistoryIndex index(path);
    VELTRA_FUZZ_CHECK(same(index.entriesOf(date, kinds), readHistoryOfDate(path, date, kinds)));
    // The file grows (playout appends) and the same index is asked again.
    path = file(size);
    VELTRA_FUZZ_CHECK(same(index.entriesOf(date, kinds), readHistoryOfDate(path, date, kinds)));
    const auto all = readHistoryFile(path);
    VELTRA_FUZZ_CHECK(all.has_value());
    VELTRA_FUZZ_CHECK(all->records.size() == qsizetype(size / kHistoryRecordSize));
    // A record written and read again is read the same way every time (a byte that the code page does
    // not hold reads as a stand-in the first time, and stays that stand-in).
    for (const HistoryRecord& r : all->records) {
        const QByteArray bytes = encodeHistoryRecord(r);
        VELTRA_FUZZ_CHECK(bytes.size() == kHistoryRecordSize);
        const HistoryRecord once = decodeHistoryRecord(bytes.constData());
        const HistoryRecord twice = decodeHistoryRecord(encodeHistoryRecord(once).constData());
        VELTRA_FUZZ_CHECK(once.EntryKind == r.EntryKind && once.Aa == r.Aa);
        VELTRA_FUZZ_CHECK(twice.Title == once.Title && twice.Artist == once.Artist &&
                          twice.Synueths == once.Synueths);
    }
    return 0;
}
