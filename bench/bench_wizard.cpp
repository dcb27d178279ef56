// The cost of the program wizard on real day files: a month of automatic music programs (31 dates, every
// hour, one hour each, drawn from the pool of a 5000-track library) and a month of commercials (31 dates,
// every hour, 5 marked spots). Each against a baseline measured in the same run on the same folder: the
// same records written with one atomic rewrite of each date's file and no wizard (gathering, drawing,
// the lock and the track-limit checks left out).
// Usage: bench_wizard [ROUNDS]   (default 3; the best round is shown)
#include "common/schedule.h"
#include "common/text.h"
#include "playout/engine/randomsource.h"
#include "playout/wizard/wizardcore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace veltra;
using namespace veltra::wizard;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::vector<LibraryRow> library(int count) {
    static const char* kinds[4] = {"Rock", "Pop", "Λαϊκά", "Jazz"};
    std::vector<LibraryRow> rows;
    for (int i = 0; i < count; ++i) {
        LibraryRow r;
        r.Aa = i + 1;
        r.Title = QStringLiteral("Τραγούδι %1").arg(i + 1);
        r.Artist = QStringLiteral("Artist %1").arg(i % 300);
        r.Kind = QString::fromUtf8(kinds[i % 4]);
        r.Year = 1950 + i % 60;
        r.Bits = 60 + i % 140;
        r.Start = 300;
        r.End = 300 + (150 + i % 180) * 1000;
        r.Filename = QStringLiteral("/music/%1/%2.mp3").arg(r.Kind).arg(i + 1);
        rows.push_back(r);
    }
    return rows;
}

struct Figures {
    double wizardMs = 1e300, baselineMs = 1e300;
    int tracks = 0;
};

Figures measure(WizardPlan plan, int rounds) {
    Figures f;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        const Installation inst(dir.path(), QStringLiteral("dd/MM/yyyy"));
        engine::ClockSeededRandom random;
        WizardObserver quiet;
        auto t = Clock::now();
        const WizardOutcome out = runWizard(inst, plan, random, quiet);
        f.wizardMs = std::min(f.wizardMs, msSince(t));
        f.tracks = out.tracks;

        // Baseline: the records the wizard wrote, written again into a second folder, one rewrite a date.
        QList<QList<ScheduleRecord>> days;
        for (const QDate& d : plan.dates)
            days.append(readDayFile(inst.dayFilePath(d, plan.kind()))->records);
        QTemporaryDir other;
        const Installation copy(other.path(), QStringLiteral("dd/MM/yyyy"));
        QDir().mkpath(copy.dataFolder());
        t = Clock::now();
        for (qsizetype i = 0; i < plan.dates.size(); ++i)
            writeDayFile(copy.dayFilePath(plan.dates[i], plan.kind()), days[i]);
        f.baselineMs = std::min(f.baselineMs, msSince(t));
    }
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf("%-44s %8.1f ms  %6d tracks  baseline %7.1f ms  ratio %5.2f\n", name, f.wizardMs, f.tracks,
                f.baselineMs, f.wizardMs / f.baselineMs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    WizardPlan month;
    for (int d = 1; d <= 31; ++d)
        month.dates.append(QDate(2026, 1, d));
    for (int h = 0; h < 24; ++h)
        month.times.append(QTime(h, 0));
    month.shownDate = month.dates.first();
    month.clockMs = 1'700'000'000'000;

    WizardPlan music = month;
    music.mode = WizardMode::MusicAuto;
    music.rows = library(5000);
    // No empty box (an empty box would take the tracks without a kind too).
    music.criteria.kinds = {QStringLiteral("Rock"), QStringLiteral("Λαϊκά"), QStringLiteral("Rock"),
                            QStringLiteral("Rock"), QStringLiteral("Rock")};
    music.criteria.hours = 1;
    music.criteria.minutes = 0;
    print("automatic music, 31 dates x 24 slots x 1 h", measure(music, rounds));

    WizardPlan spots = month;
    spots.mode = WizardMode::Commercials;
    spots.rows = library(5);
    print("commercials, 31 dates x 24 slots x 5 spots", measure(spots, rounds));
    return 0;
}
