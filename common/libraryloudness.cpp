// The table `loudness`: each track's measured loudness, read, stored, removed, and the tracks still to
// measure.
#include "common/library.h"

#include <QSqlError>
#include <QVariant>
#include <cmath>
#include <limits>

namespace veltra {

namespace {

// Columns are read by position: 0 is "Aa", which loudnessOfKeys uses as the map key, and
// readLoudness reads 1 to 8 in this order, so a change here must be matched there.
const QString kLoudnessSelect = QStringLiteral(
    "SELECT \"Aa\", \"Integrated\", \"Range\", \"TruePeak\", \"Start\", \"End\", \"Filename\", "
    "\"FileSize\", \"FileModified\" FROM loudness");

// -infinity (silence) and any other value that is no number are stored as NULL.
QVariant level(double value) {
    // A NaN is stored as NULL like -infinity, so it reads back as -infinity through levelFrom.
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType::fromType<double>());
}

// A NULL level reads back as -infinity, so silence stored through level() returns unchanged.
double levelFrom(const QSqlQuery& q, int at) {
    return q.isNull(at) ? -std::numeric_limits<double>::infinity() : q.value(at).toDouble();
}

// Column 0 ("Aa") is skipped, because the callers already know the key.
TrackLoudness readLoudness(const QSqlQuery& q) {
    TrackLoudness m;
    m.figures.integrated = levelFrom(q, 1);
    // "Range" is NOT NULL, and setLoudness stores any non-finite range as 0, so it is read as a
    // plain number.
    m.figures.range = q.value(2).toDouble();
    m.figures.truePeak = levelFrom(q, 3);
    m.Start = q.value(4).toInt();
    m.End = q.value(5).toInt();
    m.Filename = q.value(6).toString();
    m.fileSize = q.value(7).toLongLong();
    m.fileModified = q.value(8).toLongLong();
    return m;
}

} // namespace

// Gives nullopt both when the table is absent (a library below version 4) and when the key has no
// measurement. A database failure is thrown from exec.
std::optional<TrackLoudness> LibraryDatabase::loudness(qint32 aa) {
    if (!hasLoudnessTable()) return std::nullopt;
    QSqlQuery query = prepare(kLoudnessSelect + QStringLiteral(" WHERE \"Aa\" = ?"));
    query.addBindValue(aa);
    exec(query, "reading a track's loudness");
    if (!query.next()) return std::nullopt;
    return readLoudness(query);
}

std::unordered_map<qint32, TrackLoudness> LibraryDatabase::loudnessOfKeys(const std::vector<qint32>& keys) {
    std::unordered_map<qint32, TrackLoudness> found;
    // No keys, or no table: an empty map, with no statement run.
    if (keys.empty() || !hasLoudnessTable()) return found;
    constexpr size_t kBatch = 400; // bound values per statement
    // Example: 1000 keys make three statements of 400, 400 and 200 placeholders. Only the last
    // group differs in size.
    for (size_t at = 0; at < keys.size(); at += kBatch) {
        const size_t n = std::min(kBatch, keys.size() - at);
        QString marks = QStringLiteral("?");
        for (size_t i = 1; i < n; ++i)
            marks += QStringLiteral(", ?");
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(kLoudnessSelect + QStringLiteral(" WHERE \"Aa\" IN (") + marks + QLatin1Char(')')))
            fail(QStringLiteral("preparing a statement"), query.lastError().text());
        for (size_t i = 0; i < n; ++i)
            query.addBindValue(keys[at + i]);
        exec(query, "reading the tracks' loudness");
        // A key with no measurement is simply absent from the map. A duplicated key is harmless:
        // `IN` returns the row once, and emplace keeps the first.
        while (query.next())
            found.emplace(query.value(0).toInt(), readLoudness(query));
    }
    return found;
}

// The size check runs before the transaction, so a Filename that is too long is refused without
// touching the database.
void LibraryDatabase::setLoudness(qint32 aa, const TrackLoudness& m) {
    checkTextSize(m.Filename, "Filename", kFilenameSize);
    writeTransaction([&] {
        // One statement: the row of `record` must still be there, and a measurement stored meanwhile
        // (another studio measuring the same track) is replaced.
        QSqlQuery query = prepare(QStringLiteral(
            "INSERT INTO loudness (\"Aa\", \"Integrated\", \"Range\", \"TruePeak\", \"Start\", \"End\", "
            "\"Filename\", \"FileSize\", \"FileModified\") "
            "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM record WHERE \"Aa\" = ?) "
            "ON CONFLICT (\"Aa\") DO UPDATE SET \"Integrated\" = excluded.\"Integrated\", "
            "\"Range\" = excluded.\"Range\", \"TruePeak\" = excluded.\"TruePeak\", "
            "\"Start\" = excluded.\"Start\", \"End\" = excluded.\"End\", "
            "\"Filename\" = excluded.\"Filename\", \"FileSize\" = excluded.\"FileSize\", "
            "\"FileModified\" = excluded.\"FileModified\""));
        // `aa` is bound twice: here as the value inserted, and last for the EXISTS test. The order
        // of the bound values must follow the ten placeholders.
        query.addBindValue(aa);
        query.addBindValue(level(m.figures.integrated));
        // "Range" is NOT NULL, so a non-finite range is stored as 0 rather than NULL.
        query.addBindValue(std::isfinite(m.figures.range) ? m.figures.range : 0.0);
        query.addBindValue(level(m.figures.truePeak));
        query.addBindValue(m.Start);
        query.addBindValue(m.End);
        // A null QString would bind as SQL NULL, which the NOT NULL "Filename" column refuses.
        query.addBindValue(m.Filename.isNull() ? QString(QLatin1String("")) : m.Filename);
        query.addBindValue(m.fileSize);
        query.addBindValue(m.fileModified);
        query.addBindValue(aa);
        exec(query, "storing a track's loudness");
    });
}

// A key without a measurement deletes nothing and is not an error.
void LibraryDatabase::removeLoudness(qint32 aa) {
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral("DELETE FROM loudness WHERE \"Aa\" = ?"));
        query.addBindValue(aa);
        exec(query, "removing a track's loudness");
    });
}

// Keys come ascending. With `all`, or on a library without the loudness table, every track of
// `record` is listed. Otherwise only the tracks with no measurement are listed.
std::vector<qint32> LibraryDatabase::keysToMeasure(bool all) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString sql = all || !hasLoudnessTable()
                            ? QStringLiteral("SELECT \"Aa\" FROM record ORDER BY \"Aa\"")
                            : QStringLiteral("SELECT r.\"Aa\" FROM record r WHERE NOT EXISTS "
                                             "(SELECT 1 FROM loudness l WHERE l.\"Aa\" = r.\"Aa\") "
                                             "ORDER BY r.\"Aa\"");
    if (!query.exec(sql)) fail(QStringLiteral("reading the tracks to measure"), query.lastError().text());
    std::vector<qint32> keys;
    while (query.next())
        keys.push_back(query.value(0).toInt());
    return keys;
}

} // namespace veltra
