// Text helpers shared by all programs: clock and length texts, two-digit fields, the display line.
// Thread: any (pure functions).
#pragma once

#include <QString>
#include <QtGlobal>

namespace veltra {

// Clock text of the time-of-day part of a day-count value: "HH:MM", or "HH:MM:SS" with `withSeconds`.
QString CUtime(bool withSeconds, double dayCount);
// The same from milliseconds since midnight.
QString clockText(bool withSeconds, qint64 msOfDay);

// Milliseconds as "MM:SS": minutes within the hour and seconds, two digits each; hours are dropped and a
// value below 1 gives "00:00".
QString ConvertSamples(qint64 ms);

// A two-digit hour or minute with wrap-round: n above 79 is a minute given as minute + 100 (60 or more
// becomes 0, below 0 becomes 59); otherwise an hour (24 or more becomes 0, below 0 becomes 23).
QString ZEROfill(int n);

// The last two characters of "0" + text: "5" gives "05", "12" stays "12".
QString DO2str(const QString& text);

// `text` cut to `width` characters or padded with spaces to it.
QString padOrCut(const QString& text, int width);

// The 56-character display line: title to 28, artist to 18, kind to 10 characters.
QString displayLine(const QString& title, const QString& artist, const QString& kind);

// The playing length End - Start as "MM:SS" (ConvertSamples of the difference).
QString lengthText(qint32 start, qint32 end);

// Characters 29 to 46 of a display line: the artist column.
QString artistColumn(const QString& line);

} // namespace veltra
