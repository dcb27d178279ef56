/*
 * Formats times of day, lengths and fixed-width columns from plain numbers and strings; clockText
 * does the work for CUtime, and ConvertSamples for lengthText.
 */
#include "common/text.h"

#include <cmath>

namespace veltra {

namespace {
QString two(qint64 n) {
    // Pads to at least two digits; 123 stays "123".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}
constexpr qint64 kMsPerDay = 86'400'000;
} // namespace

QString clockText(bool withSeconds, qint64 msOfDay) {
    msOfDay %= kMsPerDay;
    // The remainder keeps the sign, so -1000 ms becomes 86'399'000, "23:59:59".
    if (msOfDay < 0) msOfDay += kMsPerDay;
    const qint64 s = msOfDay / 1000;
    QString t = two(s / 3600) + QLatin1Char(':') + two(s / 60 % 60);
    if (withSeconds) t += QLatin1Char(':') + two(s % 60);
    return t;
}

QString CUtime(bool withSeconds, double dayCount) {
    const double frac = dayCount - std::floor(dayCount);
    // Rounding can reach a whole day: a fraction of 0.9999999999 rounds to 86'400'000 ms, which
    // clockText wraps to "00:00".
    return clockText(withSeconds, std::llround(frac * double(kMsPerDay)));
}

QString ConvertSamples(qint64 ms) {
    if (ms < 1) return QStringLiteral("00:00");
    const qint64 s = ms / 1000;
    return two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
}

QString ZEROfill(int n) {
    // 130 gives 30, 165 gives 0, and 80 to 99 fall below 0 and give 59.
    if (n > 79) {
        n -= 100;
        if (n >= 60)
            n = 0;
        else if (n < 0)
            n = 59;
    } else {
        if (n >= 24)
            n = 0;
        else if (n < 0)
            n = 23;
    }
    return two(n);
}

QString DO2str(const QString& text) {
    return (QLatin1Char('0') + text).right(2);
}

QString padOrCut(const QString& text, int width) {
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

QString displayLine(const QString& title, const QString& artist, const QString& kind) {
    return padOrCut(title, 28) + padOrCut(artist, 18) + padOrCut(kind, 10);
}

QString lengthText(qint32 start, qint32 end) {
    return ConvertSamples(qint64(end) - qint64(start));
}

QString artistColumn(const QString& line) {
    return line.mid(28, 18);
}

} // namespace veltra
