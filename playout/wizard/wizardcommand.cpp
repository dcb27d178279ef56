/*
 * Parses the command line of the script form of the program wizard into a WizardPlan, checks every
 * argument before anything is read or written, then gathers the library rows (every row for
 * --auto, the given keys otherwise) and hands plan, installation and a random source to runWizard.
 * Refused slots are printed to `err` through a small observer; the summary goes to `out` and the
 * exit status follows from the outcome. Any argument error returns 2 through `usage` before
 * runWizard is called, so no file is touched.
 */
#include "playout/wizard/wizardcommand.h"

#include "common/library.h"
#include "playout/engine/randomsource.h"
#include "playout/wizard/wizardcore.h"
#include "playout/wizard/wizardtexts.h"

#include <optional>

namespace veltra::wizard {

namespace {

// Only the first occurrence of an option counts. Its values are every following token up to the
// next one starting with "--", each split at commas and trimmed, so "--keys 3,7 9 --random" gives
// 3, 7 and 9.
struct Args {
    QStringList values(const QString& option) const {
        QStringList found;
        const qsizetype at = list.indexOf(option);
        if (at < 0) return found;
        for (qsizetype i = at + 1; i < list.size() && !list[i].startsWith(QStringLiteral("--")); ++i)
            for (const QString& v : list[i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                found.append(v.trimmed());
        return found;
    }
    bool has(const QString& option) const { return list.contains(option); }
    QStringList list;
};

// "FROM-TO" as two whole numbers.
std::optional<std::pair<int, int>> range(const QString& text) {
    // "1950-2010" gives (1950, 2010); "1950" or "1-2-3" splits into a count other than two and
    // gives nothing, as does any part that is not a whole number.
    const QStringList parts = text.split(QLatin1Char('-'));
    bool a = false, b = false;
    if (parts.size() != 2) return std::nullopt;
    const int from = parts[0].toInt(&a), to = parts[1].toInt(&b);
    if (!a || !b) return std::nullopt;
    return std::make_pair(from, to);
}

// Only message 16 is reported, on `err`; the gauge, pause, undo copy and lock waits keep the
// observer's empty defaults.
class Printer : public WizardObserver {
  public:
    explicit Printer(QTextStream& err) : m_err(err) {}
    void refused(const QString& message16) override { m_err << message16 << Qt::endl; }

  private:
    QTextStream& m_err;
};

} // namespace

int runWizardCommand(const QStringList& rawArgs, const QString& folder, QTextStream& out, QTextStream& err,
                     engine::RandomSource* random, const QDateTime& nowGiven) {
    Args args{rawArgs};
    // Lets the caller pass the arguments with or without the leading subcommand word.
    if (!args.list.isEmpty() && args.list.first() == QStringLiteral("wizard")) args.list.removeFirst();
    auto usage = [&](const QString& why) {
        err << "veltra-program wizard: " << why << Qt::endl
            << "usage: wizard mus|spt --dates YYYY-MM-DD[,...] --times HH:MM[,...] --keys KEY... [--random]"
            << Qt::endl
            << "       wizard mus --dates ... --times ... --auto --kinds KIND[,...] [--years FROM-TO]"
               " [--beats FROM-TO] --length H:MM [--random]"
            << Qt::endl;
        return 2;
    };
    if (args.list.isEmpty() ||
        (args.list[0] != QStringLiteral("mus") && args.list[0] != QStringLiteral("spt")))
        return usage(QStringLiteral("the first argument is mus or spt"));
    // From here on list[0] is known to be "mus" or "spt".
    const bool music = args.list[0] == QStringLiteral("mus");
    const bool automatic = args.has(QStringLiteral("--auto"));
    // Exactly one of the two is required: both or neither is a usage error.
    if (automatic == args.has(QStringLiteral("--keys")))
        return usage(QStringLiteral("give either --keys or --auto"));
    if (automatic && !music) return usage(QStringLiteral("--auto makes music programs only"));

    WizardPlan plan;
    // spt always means commercials; mus means automatic or marked by --auto.
    plan.mode = !music      ? WizardMode::Commercials
                : automatic ? WizardMode::MusicAuto
                            : WizardMode::MusicMarked;
    plan.random = args.has(QStringLiteral("--random"));
    // An invalid (default) QDateTime means no moment was given, so the present is used for both
    // the seed and the shown date.
    const QDateTime now = nowGiven.isValid() ? nowGiven : QDateTime::currentDateTime();
    plan.clockMs = now.toMSecsSinceEpoch();
    plan.shownDate = now.date();

    for (const QString& d : args.values(QStringLiteral("--dates"))) {
        const QDate date = QDate::fromString(d, Qt::ISODate);
        if (!date.isValid()) return usage(QStringLiteral("\"%1\" is no date (YYYY-MM-DD)").arg(d));
        plan.dates.append(date);
    }
    for (const QString& t : args.values(QStringLiteral("--times"))) {
        // Each --times value must yield exactly one valid time.
        const QList<QTime> one = splitHOUR(t, QTime());
        if (one.size() != 1 || !one[0].isValid())
            return usage(QStringLiteral("\"%1\" is no time (HH:MM)").arg(t));
        // Rebuilt from hour and minute alone, so any seconds are dropped before the time reaches a
        // slot.
        plan.times.append(QTime(one[0].hour(), one[0].minute()));
    }
    // Nothing given is ever dropped: more than the wizard takes is refused, nothing written.
    if (plan.dates.size() > kMaxListEntries)
        return usage(QStringLiteral("at most %1 dates, not %2; nothing was written")
                         .arg(kMaxListEntries)
                         .arg(plan.dates.size()));
    // Both limits are checked before any library access, so an oversized list writes nothing.
    if (plan.times.size() > kMaxListEntries)
        return usage(QStringLiteral("at most %1 times, not %2; nothing was written")
                         .arg(kMaxListEntries)
                         .arg(plan.times.size()));
    // Only reached when all given dates and times parsed, so an empty list here means the option
    // was absent or had no values.
    if (plan.dates.isEmpty()) return usage(QStringLiteral("--dates is missing"));
    if (plan.times.isEmpty()) return usage(QStringLiteral("--times is missing"));
    // The first date replaces the present day as the program the gathering checks against the
    // track limit.
    if (!plan.dates.isEmpty()) plan.shownDate = plan.dates.first();

    if (automatic) {
        const QStringList kinds = args.values(QStringLiteral("--kinds"));
        // Boxes left unfilled stay empty strings, which match tracks without a kind.
        if (kinds.isEmpty() || kinds.size() > kKindBoxes)
            return usage(QStringLiteral("--kinds takes one to five kinds"));
        for (qsizetype i = 0; i < kinds.size(); ++i)
            plan.criteria.kinds[size_t(i)] = kinds[i];
        if (args.has(QStringLiteral("--years"))) {
            // Only the first value is used; "--years 1960-1980" sets fromYear 1960 and toYear
            // 1980.
            const auto r = range(args.values(QStringLiteral("--years")).value(0));
            if (!r) return usage(QStringLiteral("--years takes FROM-TO"));
            std::tie(plan.criteria.fromYear, plan.criteria.toYear) = *r;
        }
        if (args.has(QStringLiteral("--beats"))) {
            const auto r = range(args.values(QStringLiteral("--beats")).value(0));
            if (!r) return usage(QStringLiteral("--beats takes FROM-TO"));
            std::tie(plan.criteria.fromBeats, plan.criteria.toBeats) = *r;
        }
        // "1:30" splits into hours 1 and minutes 30, a target of 5400 seconds; anything not of two
        // parts leaves h and m false.
        const QStringList length = args.values(QStringLiteral("--length")).value(0).split(QLatin1Char(':'));
        bool h = false, m = false;
        if (length.size() == 2) {
            plan.criteria.hours = length[0].toInt(&h);
            plan.criteria.minutes = length[1].toInt(&m);
        }
        if (!h || !m || plan.criteria.hours < 0 || plan.criteria.hours > 24 || plan.criteria.minutes < 0 ||
            plan.criteria.minutes > 59)
            return usage(QStringLiteral("--length takes H:MM"));
        // "0:10" gives 600 seconds and is refused; 0:15 (900) is the least accepted.
        if (plan.criteria.targetSeconds() < 15 * 60)
            return usage(QStringLiteral("the shortest length is 0:15"));
    }

    try {
        // Opened read-only: the library is only read here, and a LibraryError while opening or
        // reading ends with status 2.
        LibraryDatabase library(folder, LibraryDatabase::Access::ReadOnly);
        if (automatic) {
            // Every row, in kind order, becomes a candidate; the criteria filter them later in
            // runWizard.
            plan.rows = library.allRows(QStringLiteral("Kind"));
        } else {
            for (const QString& k : args.values(QStringLiteral("--keys"))) {
                bool ok = false;
                const qint32 key = k.toInt(&ok);
                // A key that is not a whole number skips the lookup and is reported like an
                // unknown key.
                const std::optional<LibraryRow> row = ok ? library.row(key) : std::nullopt;
                if (!row) return usage(QStringLiteral("no library track has the key \"%1\"").arg(k));
                plan.rows.push_back(*row);
            }
            // Reached when --keys has no values.
            if (plan.rows.empty()) return usage(QStringLiteral("--keys takes at least one key"));
        }
    } catch (const LibraryError& e) {
        err << "veltra-program wizard: the library cannot be read: " << QString::fromLocal8Bit(e.what())
            << Qt::endl;
        return 2;
    }

    const Installation installation = Installation::open(folder);
    // Used only when no source was passed in.
    engine::ClockSeededRandom clockSeeded;
    Printer printer(err);
    const WizardOutcome outcome = runWizard(installation, plan, random ? *random : clockSeeded, printer);
    // The dates and times as the dialog's question shows them (without the question).
    out << confirmationText(plan.dates, plan.times, installation.shortDateFormat())
               .section(QLatin1Char('\n'), 0, 1)
        << Qt::endl;
    // Pool figures are shown only for automatic runs, where the pool exists.
    if (automatic)
        out << QStringLiteral("Pool: %1 tracks, %2 seconds").arg(outcome.poolTracks).arg(outcome.poolSeconds)
            << Qt::endl;
    out << QStringLiteral("Added %1 tracks in %2 time slots").arg(outcome.tracks).arg(outcome.filledSlots)
        << Qt::endl;
    for (const QString& p : outcome.problems)
        err << p << Qt::endl;
    // Status 1 covers both a date whose file failed and a run that appended nothing at all.
    return outcome.failedDates.isEmpty() && outcome.tracks > 0 ? 0 : 1;
}

} // namespace veltra::wizard
