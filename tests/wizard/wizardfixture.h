// Shared pieces of the wizard tests: a temporary installation, library rows, a scripted random source.
#pragma once

#include "common/installation.h"
#include "common/libraryrow.h"
#include "common/schedule.h"
#include "playout/engine/randomsource.h"
#include "support/tempdir.h"

#include <QList>
#include <vector>

namespace veltra::test {

// Builds one library row whose play span is exactly `seconds` seconds: Start is 500 ms and End is
// 500 + seconds × 1000, so song(7, k, 180) ends at 180500. Title, artist and file name all carry
// the key, and `beats` goes into Bits.
inline LibraryRow song(qint32 key, const QString& kind, int seconds, int year = 1990, int beats = 120) {
    LibraryRow r;
    r.Aa = key;
    r.Title = QStringLiteral("Τραγούδι %1").arg(key);
    r.Artist = QStringLiteral("Artist %1").arg(key);
    r.Kind = kind;
    r.Year = year;
    r.Bits = beats;
    r.Start = 500;
    r.End = 500 + seconds * 1000;
    r.Filename = QStringLiteral("/music/%1.wav").arg(key);
    return r;
}

// Keys run from firstKey to firstKey + count − 1, each row with the default year and beats; a
// count of 0 gives an empty vector.
inline std::vector<LibraryRow> songs(int count, const QString& kind, int seconds, qint32 firstKey = 1) {
    std::vector<LibraryRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(song(firstKey + i, kind, seconds));
    return rows;
}

// Draws 0, 1, 2, ... wrapping at n: the same every run.
class CountingRandom final : public engine::RandomSource {
  public:
    void seed(qint64) override {}
    // Returns the counter modulo n and then advances it, so below(3) gives 0, 1, 2, 0, …; n must
    // be above zero.
    int below(int n) override { return int(m_next++ % quint64(n)); }

  private:
    quint64 m_next = 0;
};

// `dir` is declared before `inst`, so the temporary folder exists before the installation is built
// on its path with the dd/MM/yyyy short date format.
struct TestInstallation {
    TempFolder dir;
    Installation inst{dir.path(), QStringLiteral("dd/MM/yyyy")};

    // Reads the day file of this date and kind; a file that readDayFile cannot give yields an
    // empty list.
    QList<ScheduleRecord> day(const QDate& date, DayKind kind) const {
        const auto f = readDayFile(inst.dayFilePath(date, kind));
        return f ? f->records : QList<ScheduleRecord>();
    }
};

} // namespace veltra::test
