// The grids' view of the library: keys in an ordering, rows of keys, the prefix search, and the writes
// of single fields and of the change mark that keep what another writer changed meanwhile.
#include "common/library.h"

#include <QSqlError>
#include <algorithm>
#include <unordered_map>

namespace veltra {

namespace {

// A string as a bound value (a null QString would be bound as SQL NULL, which the text fields refuse).
QVariant textValue(const QString& s) {
    // Only a null string is replaced; a non-null one, empty or not, is bound as it is.
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

// The letters A to Z as a to z; every other character as it is.
QString asciiLower(const QString& s) {
    // Adds 32 to the 26 ASCII capitals only: 'Q' (81) becomes 'q' (113), while 'É' stays. These
    // are the same letters the translate() key of searchKeySql lowers.
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

// The bound value of one column by its canonical name. Any other name, such as "title", gives an
// invalid QVariant, so callers pass names from storedField.
QVariant fieldValue(const LibraryRow& row, const QString& field) {
    if (field == QLatin1String("Title")) return textValue(row.Title);
    if (field == QLatin1String("Artist")) return textValue(row.Artist);
    if (field == QLatin1String("Year")) return row.Year;
    if (field == QLatin1String("Kind")) return textValue(row.Kind);
    if (field == QLatin1String("Bits")) return row.Bits;
    if (field == QLatin1String("Start")) return row.Start;
    if (field == QLatin1String("End")) return row.End;
    if (field == QLatin1String("Diskos")) return textValue(row.Diskos);
    if (field == QLatin1String("Synueths")) return textValue(row.Synueths);
    if (field == QLatin1String("Stixoyrgos")) return textValue(row.Stixoyrgos);
    if (field == QLatin1String("Filename")) return textValue(row.Filename);
    return {};
}

// Built once on first use; its spelling is the one every query quotes.
const QStringList& storedFields() {
    static const QStringList fields{
        QStringLiteral("Title"),      QStringLiteral("Artist"),  QStringLiteral("Year"),
        QStringLiteral("Kind"),       QStringLiteral("Bits"),    QStringLiteral("Start"),
        QStringLiteral("End"),        QStringLiteral("Diskos"),  QStringLiteral("Synueths"),
        QStringLiteral("Stixoyrgos"), QStringLiteral("Filename")};
    return fields;
}

// Matches ignoring case and answers in the list's spelling ("title" gives "Title"), or empty when
// no column matches.
QString storedField(const QString& name) {
    for (const QString& f : storedFields())
        if (f.compare(name, Qt::CaseInsensitive) == 0) return f;
    return {};
}

} // namespace

// The expression a prefix search compares on: lower() on SQLite, elsewhere translate() of A to Z
// only. The field is quoted verbatim, so it must be a canonical name.
QString searchKeySql(bool sqlite, const QString& field) {
    const QString q = QLatin1Char('"') + field + QLatin1Char('"');
    return sqlite
               ? QStringLiteral("lower(%1)").arg(q)
               : QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')")
                     .arg(q);
}

// Keys (Aa) of every record, or of one kind's records, in the order of the field. An empty answer
// from orderField is refused before any SQL is built.
std::vector<qint32> LibraryDatabase::keys(const QString& field, const std::optional<QString>& kind) {
    const QString canonical = orderField(field);
    if (canonical.isEmpty())
        throw LibraryError(
            QStringLiteral("the library cannot be ordered by \"%1\"").arg(field).toStdString());
    // The name comes from the fixed list, never from the caller's text.
    QString sql = QStringLiteral("SELECT \"Aa\" FROM record");
    if (kind) sql += QStringLiteral(" WHERE \"Kind\" = ?");
    sql += QStringLiteral(" ORDER BY \"%1\"").arg(canonical);
    // Aa breaks ties, so records with equal values always come in the same order.
    if (canonical != QLatin1String("Aa")) sql += QStringLiteral(", \"Aa\"");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) fail(QStringLiteral("preparing a statement"), query.lastError().text());
    if (kind) query.addBindValue(textValue(*kind));
    exec(query, "reading the library's order");
    std::vector<qint32> result;
    while (query.next())
        result.push_back(query.value(0).toInt());
    return result;
}

// Rows of the given keys in the order of `wanted`. Keys with no record are left out, and a key
// given twice gives its row twice. Each batch fills a map by key, which the final walk over
// `wanted` reads.
std::vector<LibraryRow> LibraryDatabase::rowsOfKeys(const std::vector<qint32>& wanted) {
    std::unordered_map<qint32, LibraryRow> found;
    // For example, 1000 keys take three statements, of 400, 400 and 200 placeholders.
    constexpr size_t kBatch = 400; // bound values per statement
    for (size_t at = 0; at < wanted.size(); at += kBatch) {
        const size_t n = std::min(kBatch, wanted.size() - at);
        QString marks = QStringLiteral("?");
        for (size_t i = 1; i < n; ++i)
            marks += QStringLiteral(", ?");
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(
                QStringLiteral("SELECT \"Aa\", \"Title\", \"Artist\", \"Year\", \"Kind\", \"Bits\", "
                               "\"Start\", \"End\", \"Diskos\", \"Synueths\", \"Stixoyrgos\", "
                               "\"Filename\" FROM record WHERE \"Aa\" IN (") +
                marks + QLatin1Char(')')))
            fail(QStringLiteral("preparing a statement"), query.lastError().text());
        for (size_t i = 0; i < n; ++i)
            query.addBindValue(wanted[at + i]);
        exec(query, "reading tracks");
        while (query.next()) {
            LibraryRow row;
            row.Aa = query.value(0).toInt();
            row.Title = query.value(1).toString();
            row.Artist = query.value(2).toString();
            row.Year = query.value(3).toDouble();
            row.Kind = query.value(4).toString();
            row.Bits = query.value(5).toDouble();
            row.Start = query.value(6).toInt();
            row.End = query.value(7).toInt();
            row.Diskos = query.value(8).toString();
            row.Synueths = query.value(9).toString();
            row.Stixoyrgos = query.value(10).toString();
            row.Filename = query.value(11).toString();
            found.emplace(row.Aa, std::move(row));
        }
    }
    std::vector<LibraryRow> result;
    result.reserve(found.size());
    for (qint32 key : wanted)
        if (auto it = found.find(key); it != found.end()) result.push_back(it->second);
    return result;
}

// Sorted keys, without repeats, of the records where any named field starts with the prefix, ASCII
// case ignored; an empty prefix matches every record.
std::vector<qint32> LibraryDatabase::keysWithPrefix(const QString& prefix, const QStringList& fields) {
    const bool lite = m_location.engine == LibraryLocation::Engine::Sqlite;
    const QString needle = asciiLower(prefix);
    // The rows whose search key lies from the text to the text with its last character one higher: a
    // range of each field's search index.
    QString above = needle;
    // "ab" gives "ac", so "abba" lies in [ab, ac) and "ac" does not.
    if (!above.isEmpty()) above[above.size() - 1] = QChar(above.at(above.size() - 1).unicode() + 1);
    // A last character of 0xFFFF cannot be raised, so in that case only the lower bound is tested
    // and the rows are filtered afterwards.
    const bool bounded = !needle.isEmpty() && needle.back().unicode() < 0xFFFF;
    QStringList tests;
    for (const QString& name : fields) {
        const QString field = storedField(name);
        if (field.isEmpty() || orderField(field).isEmpty())
            throw LibraryError(
                QStringLiteral("the library cannot be searched by \"%1\"").arg(name).toStdString());
        const QString key = searchKeySql(lite, field);
        tests << (bounded ? QStringLiteral("(%1 >= ? AND %1 < ?)").arg(key)
                          : QStringLiteral("%1 >= ?").arg(key));
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT \"Aa\" FROM record");
    // With an empty prefix no WHERE is added, so every record matches.
    if (!needle.isEmpty() && !tests.isEmpty())
        sql += QStringLiteral(" WHERE ") + tests.join(QStringLiteral(" OR "));
    if (!query.prepare(sql)) fail(QStringLiteral("preparing a statement"), query.lastError().text());
    if (!needle.isEmpty()) {
        // Values go in the order the tests were joined: the prefix, then its upper end when
        // bounded.
        for (qsizetype i = 0; i < tests.size(); ++i) {
            query.addBindValue(needle);
            if (bounded) query.addBindValue(above);
        }
    }
    exec(query, "searching the library");
    std::vector<qint32> result;
    while (query.next())
        result.push_back(query.value(0).toInt());
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    if (!bounded && !needle.isEmpty()) {
        // A text ending in the highest character: the range above is too wide; keep the true prefixes.
        std::vector<qint32> exact;
        // A row is kept when one named field, lowered by asciiLower, truly starts with the prefix;
        // the keys stay sorted.
        for (const LibraryRow& row : rowsOfKeys(result))
            for (const QString& name : fields)
                if (asciiLower(fieldText(row, storedField(name))).startsWith(needle)) {
                    exact.push_back(row.Aa);
                    break;
                }
        return exact;
    }
    return result;
}

// Writes only the named columns, so other columns that another writer changed meanwhile are kept.
// Repeated names count once ("Title", "title"), and an unknown name throws before any write. With
// no names it reports whether the record exists; otherwise whether the UPDATE touched a row.
bool LibraryDatabase::updateFields(const LibraryRow& row, const QStringList& fields) {
    checkFieldSizes(row);
    QStringList sets;
    QStringList canonical;
    for (const QString& name : fields) {
        const QString field = storedField(name);
        if (field.isEmpty())
            throw LibraryError(QStringLiteral("the field \"%1\" cannot be written").arg(name).toStdString());
        if (canonical.contains(field)) continue;
        canonical << field;
        sets << QStringLiteral("\"%1\" = ?").arg(field);
    }
    if (sets.isEmpty()) return row.Aa > 0 && this->row(row.Aa).has_value();
    bool found = false;
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral("UPDATE record SET ") + sets.join(QStringLiteral(", ")) +
                                  QStringLiteral(" WHERE \"Aa\" = ?"));
        // Values follow `canonical`, the order of the SET terms, with Aa last for the WHERE.
        for (const QString& field : canonical)
            query.addBindValue(fieldValue(row, field));
        query.addBindValue(row.Aa);
        exec(query, "updating a track");
        found = query.numRowsAffected() > 0;
    });
    return found;
}

// Prefixes the mark to the title as it is stored now, in one statement, so a title another writer
// changed meanwhile is kept. A title whose first character already equals the mark is left alone;
// the result is false then, and when no record has that Aa.
bool LibraryDatabase::markChanged(qint32 aa) {
    bool marked = false;
    const QString mark(kChangeMark);
    writeTransaction([&] {
        QSqlQuery query =
            prepare(QStringLiteral("UPDATE record SET \"Title\" = ? || \"Title\" WHERE \"Aa\" = ? "
                                   "AND substr(\"Title\", 1, 1) <> ?"));
        query.addBindValue(mark);
        query.addBindValue(aa);
        query.addBindValue(mark);
        exec(query, "marking a track as changed");
        marked = query.numRowsAffected() > 0;
    });
    return marked;
}

} // namespace veltra
