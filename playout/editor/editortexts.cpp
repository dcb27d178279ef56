/*
 * Turns an index into one fixed English message from a static table, and returns the two fixed
 * mark strings that the header describes.
 */
#include "playout/editor/editortexts.h"

#include <iterator>

namespace veltra::editor {

QString Fhelp(int n) {
    static const char* const table[] = {
        "Copy program to file",
        "Paste program from file",
        "If you want to apply changes you made, now, will be fadeout and the program will start again, else "
        "changes will be after VELTRA restart.",
        "Continue Search?",
        "Sequential raw (press for random)",
        "Random raw (press for sequential)",
        "Selected track will deleted from whole program. Are you sure?",
        "Bad \"copy & paste\" file name",
        "Dates:",
        "Time:",
        "Selected audio tracks will added to the above dates && hours. Are you sure?",
        "Next Step",
        "The program will be deleted. Are you sure?",
        "MUSIC",
        "COMMERCIALS",
        "PROGRAM",
        "Program can accept up to 500 audio tracks",
        "Unfortunally is not possible to insert jingle bigger than",
        "Are you sure you want to delete file \"",
        "Selected track will be deleted from all programs. Are you sure?",
        "",
        "End of Search",
        "Creating",
        "Closing VELTRA, program will stopped. Are you sure?",
        "Are you sure?",
        "View audio tracks with kind",
    };
    // The bound comes from std::size of the table itself, so adding or removing an entry moves the
    // accepted range with it; -1 or 26 gives an empty string.
    if (n < 0 || n >= int(std::size(table))) return {};
    // fromLatin1 maps each byte to one character, so the entries are read as Latin-1 text, not as
    // UTF-8.
    return QString::fromLatin1(table[n]);
}

QString randomMark() {
    return QStringLiteral(".\u00B0 \u2022");
}

QString sequentialMark() {
    return QStringLiteral("\u2014\u203A  ");
}

} // namespace veltra::editor
