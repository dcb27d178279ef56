// A tone track for the tests that play from a real library: `seconds` of a steady sine of `freq` Hz as a
// 16-bit stereo WAV file numbered in `folder`/audio, and its row in the library (year 2020, cue from `start`
// to the end of the tone).
// Thread: the test's.
#pragma once

#include "audio/audiotestutil.h"
#include "common/library.h"

#include <QDir>
#include <QString>
#include <gtest/gtest.h>

namespace veltra::test {

// Returns the track's key; `number` names its file (audio/NUMBER.wav).
inline qint32 appendToneTrack(LibraryDatabase& db, const QString& folder, int number, const QString& title,
                              const QString& artist, const QString& kind, double seconds, double freq,
                              qint32 start = 0) {
    const QString file = folder + QStringLiteral("/audio/%1.wav").arg(number);
    QDir().mkpath(folder + QStringLiteral("/audio"));
    EXPECT_TRUE(audio::test::writeWav16(file.toStdString(), 44100, 2, int64_t(seconds * 44100),
                                        audio::test::sine(freq, 44100)));
    LibraryRow row;
    row.Title = title;
    row.Artist = artist;
    row.Kind = kind;
    row.Start = start;
    row.End = qint32(seconds * 1000);
    row.Filename = file;
    row.Year = 2020;
    return db.append(row);
}

} // namespace veltra::test
