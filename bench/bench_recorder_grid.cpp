// The recorder's library grid on a library of 100,000 rows (SQLite): opening it, sorting it by each of
// its columns and searching it by prefix, each with the grid drawn (offscreen), beside a baseline
// measured in the same run: reading every row of the library in one ordering, as a grid that holds all
// rows would have to on every opening and sort.
// Usage: bench_recorder_grid [rows] [folder]   (default 100000 rows, a temporary folder; with
// VELTRA_LIBRARY=postgres and PGHOST, PGDATABASE... the library on that PostgreSQL server)
#include "common/library.h"
#include "recorder/core/libraryeditor.h"
#include "recorder/window/librarygrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace veltra;
using namespace veltra::rec;

namespace {

double medianMs(int runs, const std::function<void()>& job) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        job();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void fill(LibraryDatabase& db, int rows) {
    const char* const kinds[] = {"Pop", "Rock", "Laika", "Ballad", "Jazz", "Spot", "Jingle"};
    db.writeTransaction([&] {
        for (int i = 0; i < rows; ++i) {
            LibraryRow r;
            const int n = int((qint64(i) * 7919) % rows);
            r.Title = QStringLiteral("Title %1 of the song").arg(n, 6, 10, QLatin1Char('0'));
            r.Artist = QStringLiteral("Artist %1").arg(i % 977);
            r.Stixoyrgos = QStringLiteral("Lyricist %1").arg(i % 311);
            r.Synueths = QStringLiteral("Composer %1").arg(i % 419);
            r.Kind = QString::fromLatin1(kinds[i % 7]);
            r.Bits = 60 + i % 120;
            r.Year = 1950 + i % 75;
            r.Diskos = QStringLiteral("CD %1").arg(i % 5000);
            r.Start = 0;
            r.End = 180000;
            r.Filename = QStringLiteral("/srv/audio/_%1/%2.wav").arg(r.Kind).arg(i);
            if (i % 1000 == 0) r.Title = QString(kChangeMark) + r.Title; // a few changed tracks
            db.append(r);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    // The library of the folder: SQLite, or PostgreSQL with VELTRA_LIBRARY=postgres and the PG variables.
    const LibraryLocation location = LibraryLocation::forInstallation(folder);
    {
        LibraryDatabase db(location);
        if (db.rowCount() != rows) {
            std::printf("making a library of %d rows...\n", rows);
            std::fflush(stdout);
            fill(db, rows - db.rowCount());
        }
    }
    LibraryDatabase db(location);
    std::printf("library: %d rows, %s\n", db.rowCount(), qPrintable(location.describe()));

    // Baseline: every row read in one ordering.
    const double baseline = medianMs(5, [&] { (void)db.allRows(QStringLiteral("Title")); });

    std::unique_ptr<LibraryEditor> editor;
    std::unique_ptr<LibraryGridModel> model;
    LibraryGrid grid;
    grid.resize(480, 502);
    grid.show();
    const auto draw = [&] {
        grid.viewport()->repaint();
        QApplication::processEvents();
    };
    const double open = medianMs(5, [&] {
        grid.setModel(nullptr);
        model.reset();
        editor = std::make_unique<LibraryEditor>(db);
        model = std::make_unique<LibraryGridModel>(*editor);
        grid.setModel(model.get());
        draw();
    });
    std::printf("%-28s %8.1f ms   (baseline %.1f ms, ratio %.2f)   target < 100 ms: %s\n", "open the grid",
                open, baseline, open / baseline, open < 100 ? "ok" : "MISSED");
    bool allMet = open < 100;
    for (int column = 0; column < LibraryGridModel::columnCountStatic(); ++column) {
        const QString field = LibraryGridModel::fieldOfColumn(column);
        if (LibraryDatabase::orderField(field).isEmpty()) continue; // shown, not an ordering (loudness)
        const double sort = medianMs(5, [&] {
            editor->orderBy(field);
            model->reset();
            draw();
        });
        allMet = allMet && sort < 100;
        std::printf("sort by %-20s %8.1f ms   (ratio %.2f)   target < 100 ms: %s\n", qPrintable(field), sort,
                    sort / baseline, sort < 100 ? "ok" : "MISSED");
    }
    editor->orderBy(QStringLiteral("Title"));
    model->reset();
    for (const char* prefix : {"title 0421", "artist 97", "zzz"}) {
        // Each run on a view just read again, so no row the last run read is at hand.
        int matches = 0;
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            editor->refresh();
            model->reset();
            draw();
            QElapsedTimer timer;
            timer.start();
            matches = editor->search(QString::fromLatin1(prefix), [&](int) { return true; });
            model->reset();
            draw();
            runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(runs.begin(), runs.end());
        const double search = runs[runs.size() / 2];
        allMet = allMet && search < 100;
        std::printf("search \"%s\", every match (%d) %8.1f ms   (ratio %.2f)   target < 100 ms: %s\n", prefix,
                    matches, search, search / baseline, search < 100 ? "ok" : "MISSED");
    }
    std::printf("%s\n", allMet ? "all within 100 ms" : "some figures missed 100 ms");
    return 0;
}
