/*
 * Turns the history program's arguments into a CommandLine or a one-line error. parseCommandLine
 * walks the arguments once and takes each option at most once, noting which were given. After the
 * walk it checks the combinations by mode. Dates and kind lists go through the two strict parsers
 * in the anonymous namespace. --help returns as soon as it is reached and drops whatever was
 * parsed before it.
 */
#include "history/model/commandline.h"

namespace veltra::hist {

namespace {

std::optional<QDate> parseIsoDate(const QString& text) {
    static const QString format = QStringLiteral("yyyy-MM-dd");
    const QDate d = QDate::fromString(text, format);
    // Formatting the parsed date again and comparing it with the input refuses any text that is
    // not exactly the canonical yyyy-MM-dd spelling of that date.
    if (!d.isValid() || d.toString(format) != text) return std::nullopt;
    return d;
}

// A blank or all-space value gives an empty set, which selects nothing rather than the default.
// Otherwise each comma-separated part, trimmed, must be exactly 0, 1 or 2. Repeats collapse, so
// "0,0,1" gives {0,1}, and an empty part as in "0,,1" fails.
std::optional<std::set<quint8>> parseKinds(const QString& text) {
    std::set<quint8> kinds;
    if (text.trimmed().isEmpty()) return kinds;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString k = part.trimmed();
        if (k != QStringLiteral("0") && k != QStringLiteral("1") && k != QStringLiteral("2"))
            return std::nullopt;
        kinds.insert(quint8(k.toInt()));
    }
    return kinds;
}

} // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: history                                       open the viewer\n"
        "       history --export YYYY-MM-DD [--kinds 0,1,2] [--out FILE] [--loudness]\n"
        "       history --pdf YYYY-MM-DD [--kinds 0,1,2] --out FILE\n"
        "Kinds: 0 songs, 1 commercials, 2 jingles (default 0,1).\n"
        "--loudness ends each exported line with the track's loudness in LUFS, as the library\n"
        "measured it (\"-\" where it has no measurement).\n"
        "Without --out the export goes to the export folder (a removable medium, or the folder\n"
        "chosen in the viewer). Run it in the installation folder.\n");
}

ParsedCommandLine parseCommandLine(const QStringList& args) {
    CommandLine c;
    // The flags record what was given, because the defaults (kinds {0,1}, empty out, invalid date)
    // cannot tell a given value from a missing one.
    bool modeSet = false, kindsSet = false, outSet = false, dateSet = false;
    const auto fail = [](const QString& why) { return ParsedCommandLine{std::nullopt, why}; };
    // Only the first of --export, --pdf and --screenshot sets the mode; any second one, even the
    // same option, makes this return false.
    const auto setMode = [&](CommandLine::Mode m) {
        if (modeSet) return false;
        c.mode = m;
        modeSet = true;
        return true;
    };

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            CommandLine help;
            help.mode = CommandLine::Mode::Help;
            return {help, {}};
        }
        if (a == QStringLiteral("--loudness")) {
            if (c.loudness) return fail(QStringLiteral("give --loudness once"));
            c.loudness = true;
            continue;
        }
        const bool takesValue = a == QStringLiteral("--export") || a == QStringLiteral("--pdf") ||
                                a == QStringLiteral("--kinds") || a == QStringLiteral("--out") ||
                                a == QStringLiteral("--screenshot") || a == QStringLiteral("--date");
        // Every argument except --help, -h and --loudness takes a value, so any other text,
        // including a bare file name, is refused.
        if (!takesValue) return fail(QStringLiteral("unknown argument \"%1\"").arg(a));
        if (i + 1 >= args.size()) return fail(QStringLiteral("%1 needs a value").arg(a));
        const QString v = args.at(++i);
        // An option where its value belongs ("--out --kinds 0") or a negative date is a mistake.
        if (v.startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("%1 needs a value, not \"%2\"").arg(a, v));
        // --date only sets the date, while --export and --pdf also set the mode; all three share
        // dateSet, so a --date next to --export or --pdf counts as a second date.
        if (a == QStringLiteral("--export") || a == QStringLiteral("--pdf") ||
            a == QStringLiteral("--date")) {
            if (a != QStringLiteral("--date") &&
                !setMode(a == QStringLiteral("--export") ? CommandLine::Mode::Export
                                                         : CommandLine::Mode::Pdf))
                return fail(QStringLiteral("give only one of --export, --pdf and --screenshot"));
            if (dateSet) return fail(QStringLiteral("give the date once"));
            const auto d = parseIsoDate(v);
            if (!d) return fail(QStringLiteral("\"%1\" is no date; write it as YYYY-MM-DD").arg(v));
            c.date = *d;
            dateSet = true;
        } else if (a == QStringLiteral("--kinds")) {
            if (kindsSet) return fail(QStringLiteral("give --kinds once"));
            const auto k = parseKinds(v);
            if (!k)
                return fail(
                    QStringLiteral("\"%1\" is no list of kinds; use 0, 1 and 2 separated by commas").arg(v));
            c.kinds = *k;
            kindsSet = true;
        } else if (a == QStringLiteral("--out")) {
            if (outSet) return fail(QStringLiteral("give --out once"));
            // An empty argument passes the dash check above, so it is refused here.
            if (v.isEmpty()) return fail(QStringLiteral("--out needs a file name"));
            c.out = v;
            outSet = true;
        } else { // --screenshot
            if (!setMode(CommandLine::Mode::Screenshot))
                return fail(QStringLiteral("give only one of --export, --pdf and --screenshot"));
            if (v.isEmpty()) return fail(QStringLiteral("--screenshot needs a file name"));
            c.out = v;
        }
    }

    // The combination checks run after the loop, so the options may come in any order.
    if (c.loudness && c.mode != CommandLine::Mode::Export)
        return fail(QStringLiteral("--loudness goes with --export"));
    switch (c.mode) {
    case CommandLine::Mode::Window:
        // Plain viewer mode takes no values; --date alone lands here too, because it sets no mode.
        if (kindsSet || outSet || dateSet)
            return fail(QStringLiteral("--kinds, --out and --date go with --export or --pdf"));
        break;
    case CommandLine::Mode::Pdf:
        if (!outSet) return fail(QStringLiteral("--pdf needs --out FILE"));
        break;
    case CommandLine::Mode::Screenshot:
        // --screenshot keeps its file in c.out itself, so a separate --out would compete for the
        // same field and is refused.
        if (outSet) return fail(QStringLiteral("--screenshot takes its file itself"));
        if (!dateSet) c.date = {};
        break;
    // Export needs no further check: only --export sets that mode, and it always sets the date as
    // well.
    default:
        break;
    }
    return {c, {}};
}

} // namespace veltra::hist
