// The history program's command line. Without arguments it opens the viewer; for scripts that send
// the as-run log on:
//   history --export YYYY-MM-DD [--kinds 0,1,2] [--out FILE] [--loudness]   the export file, no window
//   history --pdf YYYY-MM-DD [--kinds 0,1,2] --out FILE        the printed report as PDF
// --kinds lists the entry kinds (0 songs, 1 commercials, 2 jingles); without it songs and commercials,
// as the viewer starts. An empty list selects nothing. Without --out the export goes to the export
// folder. --loudness adds each play's loudness to its line (see historytexts.h, loudnessField). A
// hidden --screenshot FILE [--date YYYY-MM-DD] [--kinds ...] opens the viewer, searches and
// saves the window as a picture.
// Thread: any (pure functions).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>

namespace veltra::hist {

struct CommandLine {
    enum class Mode { Window, Export, Pdf, Screenshot, Help };
    Mode mode = Mode::Window;
    QDate date;
    std::set<quint8> kinds{0, 1};
    QString out;
    bool loudness = false; // --export: each line ends with the track's measured loudness
};

struct ParsedCommandLine {
    std::optional<CommandLine> command; // nothing when the arguments are wrong
    QString error;                      // what is wrong, for the operator
};

// Parses the arguments after the program name.
ParsedCommandLine parseCommandLine(const QStringList& args);

QString usageText();

} // namespace veltra::hist
