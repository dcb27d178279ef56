/*
 * Maps a message index to its prompt text from a fixed table of kMessageCount lines, and gives an
 * empty string for any index outside the table.
 */
#include "recorder/core/messages.h"

namespace veltra::rec {

QString shelp(int index) {
    static const char* const kLines[kMessageCount] = {
        "Are you ready to start recording?",
        "Are you sure?",
        "Out of space!",
        "Audio track will be deleted. Are you sure?",
        "Bad audio track!",
        "Do you want to start audio processing?",
        "Updating audio tracks?",
        "When you finish audio extraction press OK",
        "I can't find audio track from external audio extractor",
        "Cannot play this audio file!",
        "Continue searching?",
        "End of search!",
        "Decompressing audio track",
        "Compressing audio track",
        "There is a bad audio file!",
        "Do you want to delete corresponding audio files?",
        "The selected audio file cannot be played!",
    };
    // Both ends are checked, so -1 or 17 give an empty QString instead of an element past the
    // array.
    if (index < 0 || index >= kMessageCount) return {};
    return QString::fromLatin1(kLines[index]);
}

} // namespace veltra::rec
