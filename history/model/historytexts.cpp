/*
 * Holds the texts and row formatting of the history program. shelp reads the string table,
 * KindSelection converts between the three check boxes and a set of kinds, and reportTitle joins
 * the checked kinds. rowLine builds a fixed-width line that rowKind reads back and rowColour turns
 * into a background colour. loudnessField builds the optional loudness column of the export.
 */
#include "history/model/historytexts.h"

#include "common/daycount.h"
#include "common/loudness.h"
#include "common/text.h"

namespace veltra::hist {

const QStringList& stringTable() {
    // The table is a function-local static built on the first call. Its order must match
    // TextIndex, and its last, empty entry is kTextEmpty.
    static const QStringList table = {
        QStringLiteral("MUSIC"),
        QStringLiteral("COMMERCIALS"),
        QStringLiteral("JINGLES"),
        QStringLiteral(" THAT EXECUTED AT "),
        QStringLiteral("Printed: "),
        QStringLiteral("Page: "),
        QStringLiteral("MUSIC-------------------"),
        QStringLiteral("COMMERCIALS-------"),
        QStringLiteral("JINGLES----------------"),
        QStringLiteral("-----------TITLE--------------------"),
        QStringLiteral("----CUSTOMER-----------------"),
        QStringLiteral("-------ARTIST-----------------------"),
        QStringLiteral("------CD TITLE-----------------------"),
        QStringLiteral("-SONGWRIT/TRANSL---------------"),
        QStringLiteral("-COMPOSER/ARR----"),
        QStringLiteral("Insert diskette and press OK when you ready"),
        QString(),
    };
    return table;
}

QString shelp(int index) {
    // QStringList::value gives an empty string for an index outside the table, such as -1 or 17.
    return stringTable().value(index);
}

std::set<quint8> KindSelection::kinds() const {
    std::set<quint8> k;
    if (mus) k.insert(kSong);
    if (adv) k.insert(kCommercial);
    if (jin) k.insert(kJingle);
    return k;
}

KindSelection KindSelection::of(const std::set<quint8>& kinds) {
    // Kinds other than kSong, kCommercial and kJingle in the set are dropped.
    return {kinds.contains(kSong), kinds.contains(kCommercial), kinds.contains(kJingle)};
}

// All three kinds give "MUSIC, COMMERCIALS & JINGLES"; commercials and jingles give "COMMERCIALS &
// JINGLES"; none gives an empty title.
QString reportTitle(const KindSelection& selection) {
    QString t;
    if (selection.mus) t = shelp(kTextMusic);
    if (selection.adv) {
        if (!t.isEmpty()) t += QStringLiteral(", ");
        t += shelp(kTextCommercials);
    }
    if (selection.jin) {
        if (!t.isEmpty()) t += QStringLiteral(" & ");
        t += shelp(kTextJingles);
    }
    return t;
}

QString playTimeText(const HistoryRecord& record, const QString& longTimeFormat) {
    return timeOfDayCount(record.PlayTime).toString(longTimeFormat);
}

QString rowLine(const HistoryRecord& record, const QString& longTimeFormat) {
    QString time = playTimeText(record, longTimeFormat);
    // A format giving "10:05:03 PM" (11 characters) is longer than 8, so the line shows "22:05:03"
    // instead.
    if (time.size() > kRowTime.width)
        time = timeOfDayCount(record.PlayTime).toString(QStringLiteral("HH:mm:ss"));
    QString line;
    line.reserve(kRowLineLength);
    line += padOrCut(time, kRowTime.width);
    line += padOrCut(record.Title, kRowTitle.width);
    line += padOrCut(record.Artist, kRowArtist.width);
    line += padOrCut(record.Diskos, kRowDiskos.width);
    line += padOrCut(record.Stixoyrgos, kRowStixoyrgos.width);
    line += padOrCut(record.Synueths, kRowSynueths.width);
    // The remainder modulo 10 is always one digit, so this is the single character rowKind reads
    // at column 148.
    line += QString::number(record.EntryKind % 10);
    return line;
}

int rowKind(const QString& line) {
    // Shorter lines, such as an empty one, have no kind position.
    if (line.size() < kRowLineLength) return -1;
    const QChar c = line.at(kRowKind.start);
    // A non-digit gives -1, which rowColour maps to the list colour through its default branch.
    return c.isDigit() ? c.digitValue() : -1;
}

quint32 rowColour(int kind) {
    switch (kind) {
    case kCommercial:
        return kCommercialColour;
    case kJingle:
        return kJingleColour;
    default:
        return kListColour;
    }
}

QString loudnessField(const std::optional<double>& lufs) {
    const QString text = lufs ? loudnessText(*lufs) : QStringLiteral("-");
    // With truncate set, a text longer than 7 characters is cut to 7.
    return text.rightJustified(kRowLoudness.width, QLatin1Char(' '), true);
}

} // namespace veltra::hist
