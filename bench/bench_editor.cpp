// The program editor's costs on real files, each beside a baseline measured in the same run:
//  1. load and list a 500-record program (the model's LOADlista) beside a plain read of the same file;
//  2. add 10 marked rows of a 100,000-row library (the walk over the grid's rows and the locked, atomic
//     append with the undo copy) beside 10 plain unlocked appends of the same records;
//  3. delete a key from every program of two years (730 days x 2 kinds, 500 records each, the key in
//     every file) beside a plain read of the same files, and beside rewriting the same files one atomic
//     rewrite (with its own flush) at a time.
// Usage: bench_editor [FOLDER]   (default: a temporary folder; about 260 MB of day files are written)
#include "common/library.h"
#include "common/recordfile.h"
#include "common/schedule.h"
#include "playout/editor/programmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

using namespace veltra;
using namespace veltra::editor;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The median of `runs` timings of f (after one run that warms the caches).
template <typename F> double median(int runs, F&& f) {
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        t.push_back(msSince(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

LibraryRow libraryRow(int key) {
    LibraryRow r;
    r.Aa = key;
    r.Title = QStringLiteral("Song number %1").arg(key);
    r.Artist = QStringLiteral("Artist %1").arg(key % 977);
    r.Kind = QStringLiteral("Pop");
    r.Start = 250;
    r.End = 180'000 + key % 60'000;
    r.Filename = QStringLiteral("/srv/veltra/_Pop/%1.wav").arg(key);
    return r;
}

QList<ScheduleRecord> program(int records, int salt) {
    QList<ScheduleRecord> p;
    for (int i = 0; i < records; ++i) {
        const int key = 1 + (i * 7919 + salt) % 90'000;
        p << SETaTRACK(libraryRow(key), QStringLiteral("%1").arg(6 + i / 30, 2, 10, QLatin1Char('0')),
                       QStringLiteral("%1").arg(i % 2 * 30, 2, 10, QLatin1Char('0')), i % 3 == 0);
    }
    return p;
}

void line(const char* what, double value, const char* unit, const char* baseline, double base,
          double target) {
    std::printf("%-52s %9.2f %s   baseline (%s) %9.2f %s   ratio %6.1f   target < %.0f %s: %s\n", what, value,
                unit, baseline, base, unit, base > 0 ? value / base : 0.0, target, unit,
                value < target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::unique_ptr<QTemporaryDir> temp;
    QString folder;
    if (argc > 1) {
        folder = QString::fromLocal8Bit(argv[1]);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    } else {
        temp = std::make_unique<QTemporaryDir>();
        folder = temp->path();
    }
    const Installation installation(folder, QStringLiteral("dd/MM/yyyy"));
    const QDate today(2026, 12, 14);
    NoEngineHost host(today);

    // 1. load and list a 500-record program
    {
        const QString path = installation.dayFilePath(today, DayKind::Music);
        QDir().mkpath(installation.dataFolder());
        writeDayFile(path, program(500, 1));
        ProgramModel model(installation, host);
        const double list = median(50, [&] { model.show(today, DayKind::Music); });
        const double read = median(50, [&] { (void)readRecordFile(path, kScheduleRecordSize); });
        std::printf("program of %lld records, %d lines listed\n", static_cast<long long>(model.noym()),
                    int(model.lista().size()));
        line("1. load and list a 500-record program", list, "ms", "plain read", read, 20);
    }

    // 2. add 10 marked rows from a 100,000-row library
    {
        std::printf("building a library of 100,000 rows...\n");
        std::vector<LibraryRow> rows;
        {
            LibraryDatabase db(folder);
            db.writeTransaction([&] {
                for (int i = 1; i <= 100'000; ++i)
                    db.append(libraryRow(i));
            });
            rows = db.allRows(QStringLiteral("Title")); // what the grid shows
        }
        std::mt19937 chance(7);
        std::vector<bool> marked(rows.size(), false);
        for (int n = 0; n < 10;) {
            const size_t i = std::uniform_int_distribution<size_t>(0, rows.size() - 1)(chance);
            if (!marked[i]) {
                marked[i] = true;
                ++n;
            }
        }
        const QDate day = today.addDays(1);
        const QString path = installation.dayFilePath(day, DayKind::Music);
        ProgramModel model(installation, host);
        model.setZone(10, 0);
        double add = 0;
        const int runs = 20;
        for (int run = 0; run < runs; ++run) {
            QFile::remove(path);
            model.show(day, DayKind::Music);
            const auto t0 = Clock::now();
            QList<LibraryRow> picked;
            for (size_t i = 0; i < rows.size(); ++i)
                if (marked[i]) picked << rows[i];
            const EditorResult r = model.addRows(picked);
            add += msSince(t0);
            if (!r.changed || model.noym() != 10) std::printf("add failed: %s\n", qPrintable(r.message));
        }
        QList<QByteArray> records;
        for (size_t i = 0; i < rows.size(); ++i)
            if (marked[i])
                records << encodeScheduleRecord(
                    SETaTRACK(rows[i], QStringLiteral("10"), QStringLiteral("00"), false));
        double plain = 0;
        for (int run = 0; run < runs; ++run) {
            QFile::remove(path);
            const auto t0 = Clock::now();
            for (const QByteArray& r : records)
                appendRecord(path, r);
            plain += msSince(t0);
        }
        line("2. add 10 marked rows of a 100,000-row library", add / runs, "ms", "10 plain appends",
             plain / runs, 100);
    }

    // 3. delete a key from every program of two years
    {
        std::printf("writing 730 days x 2 kinds of 500 records...\n");
        QDir(installation.dataFolder()).removeRecursively();
        QDir().mkpath(installation.dataFolder());
        const qint32 key = 424'242;
        QList<QString> paths;
        for (int d = 0; d < 730; ++d) {
            for (const DayKind kind : {DayKind::Music, DayKind::Commercials}) {
                QList<ScheduleRecord> p = program(499, d * 2 + int(kind));
                ScheduleRecord r = p[d % 499];
                r.key = key;
                p.insert(d % 499, r);
                const QString path = installation.dayFilePath(today.addDays(d), kind);
                writeDayFile(path, p);
                paths << path;
            }
        }
        const auto t0 = Clock::now();
        qint64 bytes = 0;
        for (const QString& path : paths)
            if (const auto c = readRecordFile(path, kScheduleRecordSize)) bytes += c->records.size();
        const double read = msSince(t0) / 1000.0;

        ProgramModel model(installation, host);
        const auto t1 = Clock::now();
        const EditorResult r = model.deleteEverywhere(key);
        const double del = msSince(t1) / 1000.0;
        int left = 0;
        for (const QString& path : paths)
            if (const auto f = readDayFile(path))
                for (const ScheduleRecord& x : f->records)
                    left += x.key == key ? 1 : 0;
        std::printf("%d files, %.0f MB; records of the key left: %d%s\n", int(paths.size()),
                    double(bytes) / 1e6, left,
                    r.shows() ? qPrintable(QStringLiteral(" (") + r.message + QLatin1Char(')')) : "");
        line("3. delete a key from 1460 programs of 500 records", del, "s", "plain read", read, 2);
        // The same files rewritten once more as they now stand, one atomic rewrite with its own flush each
        // (how a walk would go without the batches).
        const auto t2 = Clock::now();
        for (const QString& path : paths)
            if (const auto c = readRecordFile(path, kScheduleRecordSize))
                writeFileAtomically(path, c->records);
        const double single = msSince(t2) / 1000.0;
        line("   the same beside one flush per file", del, "s", "atomic rewrites", single, 2);
    }
    return 0;
}
