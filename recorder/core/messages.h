// The recorder's message table: the prompts of the window, taken by index (`shelp`).
// Thread: any.
#pragma once

#include <QString>

namespace veltra::rec {

inline constexpr int kMessageCount = 17;

// Line i of the table ("Are you ready to start recording?" is 0, "End of search!" is 11); empty
// outside 0...16.
QString shelp(int index);

// The lines by their use.
enum Message : int {
    kReadyToRecord = 0,
    kAreYouSure = 1,
    kOutOfSpace = 2,
    kTrackWillBeDeleted = 3,
    kBadAudioTrack = 4,
    kStartProcessing = 5,
    kUpdatingTracks = 6,
    kFinishExtraction = 7,
    kNoExtractedTrack = 8,
    kCannotPlayFile = 9,
    kContinueSearching = 10,
    kEndOfSearch = 11,
    kDecompressing = 12,
    kCompressing = 13,
    kBadAudioFile = 14,
    kDeleteAudioFiles = 15,
    kSelectedFileCannotPlay = 16,
};

} // namespace veltra::rec
