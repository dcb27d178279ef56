// The queries on the library tables: rows of `record` in an ordering, by key, appended, updated and
// removed; the kinds; the jingle lists with their lookups.
#include "common/library.h"

#include <QSqlError>

namespace veltra {

namespace {

// The stored fields of `record` in their order; rows are read by position in this list.
const QString kRecordSelect = QStringLiteral(
    "SELECT \"Aa\", \"Title\", \"Artist\", \"Year\", \"Kind\", \"Bits\", \"Start\", \"End\", \"Diskos\", "
    "\"Synueths\", \"Stixoyrgos\", \"Filename\" FROM record");

// Positions follow kRecordSelect: 0 is "Aa", then the eleven stored fields in declared order.
LibraryRow readRow(const QSqlQuery& q) {
    LibraryRow row;
    row.Aa = q.value(0).toInt();
    row.Title = q.value(1).toString();
    row.Artist = q.value(2).toString();
    row.Year = q.value(3).toDouble();
    row.Kind = q.value(4).toString();
    row.Bits = q.value(5).toDouble();
    row.Start = q.value(6).toInt();
    row.End = q.value(7).toInt();
    row.Diskos = q.value(8).toString();
    row.Synueths = q.value(9).toString();
    row.Stixoyrgos = q.value(10).toString();
    row.Filename = q.value(11).toString();
    return row;
}

// A string as a bound value: a null QString would be bound as SQL NULL, which the text fields refuse.
QVariant text(const QString& s) {
    // Binds an empty string instead, so a row with unset text fields can still be written.
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

// Binds the stored fields after `Aa`, in their order.
void bindFields(QSqlQuery& q, const LibraryRow& row) {
    // Eleven values, without "Aa". The INSERT and UPDATE statements list their columns in this
    // same order, and update binds "Aa" after them for its WHERE.
    q.addBindValue(text(row.Title));
    q.addBindValue(text(row.Artist));
    q.addBindValue(row.Year);
    q.addBindValue(text(row.Kind));
    q.addBindValue(row.Bits);
    q.addBindValue(row.Start);
    q.addBindValue(row.End);
    q.addBindValue(text(row.Diskos));
    q.addBindValue(text(row.Synueths));
    q.addBindValue(text(row.Stixoyrgos));
    q.addBindValue(text(row.Filename));
}

QVariant optionalKey(const std::optional<qint32>& key) {
    // A typed null QVariant binds as SQL NULL, which marks an empty jingle button.
    return key ? QVariant(*key) : QVariant(QMetaType::fromType<qint32>());
}

// The jingle lists joined with their ten lookups: "Id", "Titlos", K0..K9, then for each button n the
// library row's "Aa", "Title", "Start", "End", "Filename" (all NULL when the key matches no row).
QString jingleSelect() {
    // With ten buttons the select has 2 + 10 + 50 = 62 columns. readJingleList reads them by these
    // positions.
    QString columns = QStringLiteral("j.\"Id\", j.\"Titlos\"");
    QString joins;
    for (int n = 0; n < kJingleButtons; ++n)
        columns += QStringLiteral(", j.\"K%1\"").arg(n);
    for (int n = 0; n < kJingleButtons; ++n) {
        columns += QStringLiteral(", r%1.\"Aa\", r%1.\"Title\", r%1.\"Start\", r%1.\"End\", r%1.\"Filename\"")
                       .arg(n);
        joins += QStringLiteral(" LEFT JOIN record r%1 ON r%1.\"Aa\" = j.\"K%1\"").arg(n);
    }
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM jingles j") + joins;
}

JingleList readJingleList(const QSqlQuery& q) {
    JingleList list;
    list.id = q.value(0).toInt();
    list.Titlos = q.value(1).toString();
    for (int n = 0; n < kJingleButtons; ++n) {
        // A NULL key leaves the button's entry as it was in the default JingleList.
        if (!q.isNull(2 + n)) list.K[n] = q.value(2 + n).toInt();
        // Example with ten buttons: button 3's lookup starts at 2 + 10 + 15 = 27, with "Aa" at 27,
        // "Title" at 28 and "Filename" at 31.
        const int at = 2 + kJingleButtons + 5 * n;
        // A NULL joined "Aa" means the key matches no row of `record`, or the button is empty. The
        // lookup keeps its defaults and `found` stays false.
        if (q.isNull(at)) continue;
        JingleLookup& lookup = list.lookup[n];
        lookup.found = true;
        lookup.title = q.value(at + 1).toString();
        lookup.startpos = q.value(at + 2).toInt();
        lookup.endpos = q.value(at + 3).toInt();
        lookup.filename = q.value(at + 4).toString();
    }
    return list;
}

void checkJingleList(const JingleList& list) {
    checkTextSize(list.Titlos, "Titlos", kTitlosSize);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// record

LibraryCursor LibraryDatabase::readRows(QSqlQuery& query) {
    // Every row is read at once, and finish() releases the result set, so the cursor owns plain
    // values and holds no statement open.
    exec(query, "reading the library");
    std::vector<LibraryRow> rows;
    while (query.next())
        rows.push_back(readRow(query));
    query.finish();
    return LibraryCursor(std::move(rows));
}

LibraryCursor LibraryDatabase::rows(const QString& field) {
    // orderField gives an empty name for a field outside the fixed list, and that is refused
    // before any SQL is built.
    const QString canonical = orderField(field);
    if (canonical.isEmpty())
        throw LibraryError(
            QStringLiteral("the library cannot be ordered by \"%1\"").arg(field).toStdString());
    // The name comes from the fixed list above, never from the caller's text.
    QString order = QStringLiteral(" ORDER BY \"%1\"").arg(canonical);
    // "Aa" breaks ties, so rows with equal values keep one order. The (field, "Aa") indexes of
    // schema version 2 match this ordering.
    if (canonical != QLatin1String("Aa")) order += QStringLiteral(", \"Aa\"");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(kRecordSelect + order))
        fail(QStringLiteral("preparing a statement"), query.lastError().text());
    return readRows(query);
}

LibraryCursor LibraryDatabase::rowsOfKind(const QString& kind) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // All selected rows share the kind, so the order is in effect by "Aa".
    if (!query.prepare(kRecordSelect + QStringLiteral(" WHERE \"Kind\" = ? ORDER BY \"Kind\", \"Aa\"")))
        fail(QStringLiteral("preparing a statement"), query.lastError().text());
    query.addBindValue(kind);
    return readRows(query);
}

std::vector<LibraryRow> LibraryDatabase::allRows(const QString& field) {
    // The rows are moved out of the temporary cursor rather than copied.
    return std::move(rows(field).m_rows);
}

// nullopt means only that no row has the key. A failing query throws instead, which the play log's
// look-up relies on.
std::optional<LibraryRow> LibraryDatabase::row(qint32 aa) {
    QSqlQuery query = prepare(kRecordSelect + QStringLiteral(" WHERE \"Aa\" = ?"));
    query.addBindValue(aa);
    exec(query, "reading a track");
    if (!query.next()) return std::nullopt;
    return readRow(query);
}

int LibraryDatabase::rowCount() {
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM record")) || !query.next())
        fail(QStringLiteral("counting the tracks"), query.lastError().text());
    return query.value(0).toInt();
}

qint32 LibraryDatabase::append(const LibraryRow& row) {
    // Sizes are checked before the transaction opens, so an oversized field never starts a write.
    checkFieldSizes(row);
    qint32 aa = 0;
    writeTransaction([&] {
        // The statement is prepared once per connection and reused for every later append.
        if (!m_appendQuery)
            m_appendQuery = prepare(QStringLiteral("INSERT INTO record (\"Title\", \"Artist\", \"Year\", "
                                                   "\"Kind\", \"Bits\", \"Start\", \"End\", "
                                                   "\"Diskos\", \"Synueths\", \"Stixoyrgos\", \"Filename\") "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                                   "?) "
                                                   "RETURNING \"Aa\""));
        QSqlQuery& query = *m_appendQuery;
        bindFields(query, row);
        exec(query, "appending a track");
        if (!query.next()) fail(QStringLiteral("appending a track"), QStringLiteral("no key was returned"));
        aa = query.value(0).toInt();
        // finish() releases the reused statement's result, so it can run again and the transaction
        // can close.
        query.finish();
    });
    return aa;
}

QList<qint32> LibraryDatabase::appendRows(const std::vector<LibraryRow>& rows) {
    for (const LibraryRow& row : rows)
        checkFieldSizes(row);
    // 64 rows times 11 fields is 704 bound values.
    constexpr size_t kGroup = 64; // rows per statement: 704 values, well under SQLite's limit
    auto statement = [](size_t n) {
        QString sql =
            QStringLiteral("INSERT INTO record (\"Title\", \"Artist\", \"Year\", \"Kind\", \"Bits\", "
                           "\"Start\", \"End\", \"Diskos\", \"Synueths\", \"Stixoyrgos\", "
                           "\"Filename\") VALUES ");
        for (size_t i = 0; i < n; ++i)
            sql += i == 0 ? QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          : QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        return sql + QStringLiteral(" RETURNING \"Aa\"");
    };
    QList<qint32> keys;
    keys.reserve(qsizetype(rows.size()));
    writeTransaction([&] {
        // Example: 150 rows go as 64, 64 and 22. The two full groups reuse m_appendManyQuery, and
        // the last 22 get a statement prepared just for them. With no rows the loop does nothing
        // and an empty list is returned.
        for (size_t at = 0; at < rows.size(); at += kGroup) {
            const size_t n = std::min(kGroup, rows.size() - at);
            std::optional<QSqlQuery> partial;
            if (n == kGroup && !m_appendManyQuery) m_appendManyQuery = prepare(statement(kGroup));
            if (n < kGroup) partial = prepare(statement(n));
            QSqlQuery& query = n == kGroup ? *m_appendManyQuery : *partial;
            for (size_t i = at; i < at + n; ++i)
                bindFields(query, rows[i]);
            exec(query, "appending tracks");
            // The keys are assigned in the order of the rows, ascending; the order in which the
            // database returns them is not promised.
            QList<qint32> group;
            while (query.next())
                group.append(query.value(0).toInt());
            query.finish();
            // All groups share one write transaction, so this failure leaves none of the rows
            // stored.
            if (size_t(group.size()) != n)
                fail(QStringLiteral("appending tracks"), QStringLiteral("not every key was returned"));
            std::sort(group.begin(), group.end());
            // After sorting, keys[i] is the key of rows[i].
            keys.append(group);
        }
    });
    return keys;
}

// The row is found by row.Aa. The result is false when no row has that key, and then nothing is
// written.
bool LibraryDatabase::update(const LibraryRow& row) {
    checkFieldSizes(row);
    bool found = false;
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral(
            "UPDATE record SET \"Title\" = ?, \"Artist\" = ?, \"Year\" = ?, \"Kind\" = ?, \"Bits\" = ?, "
            "\"Start\" = ?, \"End\" = ?, \"Diskos\" = ?, \"Synueths\" = ?, \"Stixoyrgos\" = ?, \"Filename\" "
            "= ? "
            "WHERE \"Aa\" = ?"));
        bindFields(query, row);
        query.addBindValue(row.Aa);
        exec(query, "updating a track");
        found = query.numRowsAffected() > 0;
    });
    return found;
}

// The track's loudness row goes with it, through the schema's cascade on PostgreSQL or trigger on
// SQLite. Jingle buttons holding the key are left as they are.
bool LibraryDatabase::remove(qint32 aa) {
    bool found = false;
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral("DELETE FROM record WHERE \"Aa\" = ?"));
        query.addBindValue(aa);
        exec(query, "removing a track");
        found = query.numRowsAffected() > 0;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------------
// kinds

QStringList LibraryDatabase::kinds() {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT \"Kind\" FROM kinds ORDER BY \"Kind\"")))
        fail(QStringLiteral("reading the kinds"), query.lastError().text());
    QStringList result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

// The size is checked first, then emptiness, both before any write.
bool LibraryDatabase::addKind(const QString& kind) {
    checkTextSize(kind, "Kind", kKindsKindSize);
    if (kind.isEmpty()) throw LibraryError("a kind cannot be empty");
    bool added = false;
    writeTransaction([&] {
        QSqlQuery exists = prepare(QStringLiteral("SELECT count(*) FROM kinds WHERE \"Kind\" = ?"));
        exists.addBindValue(kind);
        exec(exists, "reading the kinds");
        // A kind already present ends the transaction with nothing written, and `added` stays
        // false. The test and the insert share the write transaction.
        if (exists.next() && exists.value(0).toInt() > 0) return;
        exists.finish();
        QSqlQuery insert = prepare(QStringLiteral("INSERT INTO kinds (\"Kind\") VALUES (?)"));
        insert.addBindValue(kind);
        exec(insert, "adding a kind");
        added = true;
    });
    return added;
}

// The result is the number of rows deleted, 0 when the kind was absent. Rows of `record` with that
// kind are not touched.
int LibraryDatabase::removeKind(const QString& kind) {
    int removed = 0;
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral("DELETE FROM kinds WHERE \"Kind\" = ?"));
        query.addBindValue(kind);
        exec(query, "removing a kind");
        removed = query.numRowsAffected();
    });
    return removed;
}

// ---------------------------------------------------------------------------------------------------
// jingles

std::optional<JingleList> LibraryDatabase::readJingleLists(std::vector<JingleList>* all,
                                                           std::optional<qint32> id) {
    // With `all`, every list read is also appended there. The returned value is the first list in
    // order of "Titlos" then "Id". Given an `id`, the key matches at most one list.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString where = id ? QStringLiteral(" WHERE j.\"Id\" = ?") : QString();
    if (!query.prepare(jingleSelect() + where + QStringLiteral(" ORDER BY j.\"Titlos\", j.\"Id\"")))
        fail(QStringLiteral("preparing a statement"), query.lastError().text());
    if (id) query.addBindValue(*id);
    exec(query, "reading the jingle lists");
    std::optional<JingleList> first;
    while (query.next()) {
        JingleList list = readJingleList(query);
        if (all) all->push_back(list);
        if (!first) first = std::move(list);
    }
    return first;
}

std::vector<JingleList> LibraryDatabase::jingleLists() {
    std::vector<JingleList> result;
    readJingleLists(&result, std::nullopt);
    return result;
}

std::optional<JingleList> LibraryDatabase::jingleList(qint32 id) {
    // nullopt when no list has the id.
    return readJingleLists(nullptr, id);
}

qint32 LibraryDatabase::appendJingleList(const JingleList& list) {
    // Only "Titlos" has a size to check. The keys are not checked against `record`, and a key with
    // no row reads back with its lookup not found.
    checkJingleList(list);
    qint32 id = 0;
    writeTransaction([&] {
        QSqlQuery query = prepare(
            QStringLiteral("INSERT INTO jingles (\"Titlos\", \"K0\", \"K1\", \"K2\", \"K3\", \"K4\", \"K5\", "
                           "\"K6\", \"K7\", "
                           "\"K8\", \"K9\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING \"Id\""));
        query.addBindValue(text(list.Titlos));
        // Each entry of K fills one of the ten placeholders after "Titlos", in button order.
        for (const auto& key : list.K)
            query.addBindValue(optionalKey(key));
        exec(query, "appending a jingle list");
        if (!query.next())
            fail(QStringLiteral("appending a jingle list"), QStringLiteral("no key was returned"));
        id = query.value(0).toInt();
        query.finish();
    });
    return id;
}

bool LibraryDatabase::updateJingleList(const JingleList& list) {
    checkJingleList(list);
    bool found = false;
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral(
            "UPDATE jingles SET \"Titlos\" = ?, \"K0\" = ?, \"K1\" = ?, \"K2\" = ?, \"K3\" = ?, \"K4\" = ?, "
            "\"K5\" = ?, \"K6\" = ?, \"K7\" = ?, \"K8\" = ?, \"K9\" = ? WHERE \"Id\" = ?"));
        query.addBindValue(text(list.Titlos));
        for (const auto& key : list.K)
            query.addBindValue(optionalKey(key));
        // The list is found by list.id. The result is false when no list has it.
        query.addBindValue(list.id);
        exec(query, "updating a jingle list");
        found = query.numRowsAffected() > 0;
    });
    return found;
}

bool LibraryDatabase::setJingleKey(qint32 id, int button, std::optional<qint32> aa) {
    // The button is checked before it is put into the column name, so only K0 to K9 can be built.
    if (button < 0 || button >= kJingleButtons)
        throw LibraryError(QStringLiteral("there is no jingle button %1").arg(button).toStdString());
    bool found = false;
    writeTransaction([&] {
        // The column name is one of K0..K9, made from the checked number.
        QSqlQuery query =
            prepare(QStringLiteral("UPDATE jingles SET \"K%1\" = ? WHERE \"Id\" = ?").arg(button));
        // nullopt clears the button by storing NULL.
        query.addBindValue(optionalKey(aa));
        query.addBindValue(id);
        exec(query, "setting a jingle");
        found = query.numRowsAffected() > 0;
    });
    return found;
}

// Gives false when no list had the id. The tracks its buttons named are not touched.
bool LibraryDatabase::removeJingleList(qint32 id) {
    bool found = false;
    writeTransaction([&] {
        QSqlQuery query = prepare(QStringLiteral("DELETE FROM jingles WHERE \"Id\" = ?"));
        query.addBindValue(id);
        exec(query, "removing a jingle list");
        found = query.numRowsAffected() > 0;
    });
    return found;
}

} // namespace veltra
