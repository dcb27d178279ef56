// `CreateFilename`: the file a new recording goes into. The first checked drive that answers a free-space
// query and has more than 50 bytes free; in it the kind folder "_" + kind; in that the next running number
// (radio.ini [Filename] Num, written back before the file exists) with ".wav". On Linux the folder and
// file names are made in lower case (as the row stores them), so the stored name is the real path; a
// number whose file exists already is passed over (a file is never recorded over).
// Thread: GUI thread.
#pragma once

#include "recorder/core/recordersettings.h"

#include <functional>
#include <optional>

namespace veltra::rec {

// Free bytes of a drive's root now; -1 when it does not answer.
using FreeSpace = std::function<qint64(const QString& root)>;
qint64 freeSpaceNow(const QString& root);

// The working file a recording goes into beside the track's file ("recording.~" in its folder); it takes
// the track's file name, by one rename, only once it holds audio, so recording again never loses the
// old audio.
QString recordingWorkFileOf(const QString& trackPath);

// The path of the new recording; nothing when no drive qualifies ("Out of space!"). Throws IniError when
// Num is no whole number (Num unchanged) or radio.ini cannot be written.
std::optional<QString> CreateFilename(const QList<Drive>& drives, const QMap<QChar, bool>& checked,
                                      const FreeSpace& freeSpace, const QString& kind, IniFile& ini);

} // namespace veltra::rec
