// The audio library tables shared by the three programs: `record` (one row per track), `kinds` (the kinds
// a track can have) and `jingles` (producers' jingle lists of ten library keys each); beside them
// `loudness`, each track's measured loudness keyed by its `Aa` (common/loudness.h).
//
// The library lives in the SQLite database "db/library.sqlite" of the installation folder, or, when the
// station shares one library between studios, on a PostgreSQL server (VELTRA_LIBRARY=postgres and the
// standard PGHOST, PGPORT, PGDATABASE, PGUSER, PGPASSWORD variables). Both engines hold the same schema:
// the fields under their own names, strings limited in characters, text ordered by code point (so a
// title that begins with the change mark, code 31, comes before every other title), `Aa` assigned by the
// database and never reused, and a schema version that an older database is upgraded from when opened.
//
// Thread: a LibraryDatabase belongs to the thread that created it (a Qt SQL connection may only be used
// there). Each thread that needs the library opens its own object; several objects, in one or several
// processes, may use the same library at once: SQLite readers see the last committed state while a
// writer writes, and a writer that finds the database locked waits (up to 10 s) rather than fails.
// `playout` writes `jingles`, which shares the SQLite file with `record`, so it opens the library for
// writing; `history` may open it ReadOnly.
#pragma once

#include "common/libraryrow.h"
#include "common/loudness.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace veltra {

// Any failure of the library: a file that is no database, a server that cannot be reached, a value
// that does not fit its field, a schema newer than this program. The message says what and where.
class LibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The schema version this program writes; a library of a lower version is upgraded when opened.
inline constexpr int kLibrarySchemaVersion = 4;
inline constexpr int kJingleButtons = 10;

// Where the library is. The password is kept only to connect; describe() never shows it.
struct LibraryLocation {
    enum class Engine { Sqlite, Postgres };
    Engine engine = Engine::Sqlite;
    QString sqliteFile; // SQLite: the database file
    QString host;       // PostgreSQL: host name or unix socket directory; empty for the client default
    int port = 0;       // 0 for the client default
    QString database;
    QString user;
    QString password;

    // The library of an installation folder: "db/library.sqlite" under it, or the PostgreSQL server when
    // VELTRA_LIBRARY is "postgres". Throws LibraryError for any other value of VELTRA_LIBRARY.
    static LibraryLocation forInstallation(const QString& folder);
    static LibraryLocation sqlite(const QString& file);
    // The PostgreSQL server named by PGHOST, PGPORT, PGDATABASE, PGUSER and PGPASSWORD.
    static LibraryLocation postgresFromEnvironment();

    QString describe() const; // for messages: the file, or host, port, database and user
};

// A producer's jingle list with its lookup fields resolved against `record` by `Aa` = `K`n.
struct JingleLookup {
    bool found = false; // false when the key is empty or matches no library row: every field empty
    QString title;
    qint32 startpos = 0;
    qint32 endpos = 0;
    QString filename;
};

struct JingleList {
    qint32 id = 0;  // the list's row in `jingles`, assigned by the database
    QString Titlos; // 20, the producer
    std::array<std::optional<qint32>, kJingleButtons> K; // library keys; empty while a button has no track
    std::array<JingleLookup, kJingleButtons> lookup;     // titleN, startposN, endposN, filenameN (read only)
};

// A forward walk over library rows, from the first row of the chosen ordering. The rows are read when
// the walk starts: changes made during the walk (removing the change marks while walking by `Title`)
// neither move the walk nor lock the database, and the cursor needs no open database.
// Thread: any one thread at a time (a plain value).
class LibraryCursor {
  public:
    bool atEnd() const { return m_at >= m_rows.size(); }
    const LibraryRow& row() const { return m_rows[m_at]; } // the current row (while !atEnd())
    void next() { ++m_at; }
    size_t size() const { return m_rows.size(); }

  private:
    friend class LibraryDatabase;
    explicit LibraryCursor(std::vector<LibraryRow> rows) : m_rows(std::move(rows)) {}
    std::vector<LibraryRow> m_rows;
    size_t m_at = 0;
};

// Thread: every method on the thread that created the object.
class LibraryDatabase {
  public:
    enum class Access { ReadWrite, ReadOnly };

    // Opens the library, creating a missing SQLite database (and its "db" folder) and upgrading an older
    // schema when opened for writing. ReadOnly opens an existing library without changing anything (a
    // reader such as `history`); it works while another connection writes. Throws LibraryError.
    explicit LibraryDatabase(const LibraryLocation& location, Access access = Access::ReadWrite);
    // The library of an installation folder (LibraryLocation::forInstallation).
    explicit LibraryDatabase(const QString& installationFolder, Access access = Access::ReadWrite);
    ~LibraryDatabase();
    LibraryDatabase(const LibraryDatabase&) = delete;
    LibraryDatabase& operator=(const LibraryDatabase&) = delete;

    const LibraryLocation& location() const { return m_location; }
    int schemaVersion(); // as stored in the database

    // --- record ---
    // The field names the library can be ordered by: every stored field except `Start` and `End`.
    static const QStringList& orderFields();
    // The canonical name of an ordering field (matched without regard to case); empty when there is none.
    static QString orderField(const QString& name);

    // Rows ordered by a field of orderFields() (ties in key order). Throws LibraryError for other names.
    LibraryCursor rows(const QString& orderField);
    // The rows of one kind: the ordering by `Kind` restricted to that one value.
    LibraryCursor rowsOfKind(const QString& kind);
    std::vector<LibraryRow> allRows(const QString& orderField); // rows() collected
    std::optional<LibraryRow> row(qint32 aa);
    int rowCount();

    // The grids' view of a large library, without reading every row: the keys in an ordering of
    // orderFields() (ties in key order), optionally only those of one kind; the rows of given keys in
    // the order given (keys of rows that are gone are left out); the keys of the rows in which any of
    // `fields` begins with `prefix`, the letters A to Z matched without regard to case (every key for
    // an empty prefix), in key order. Throws LibraryError for a field that is not an ordering field.
    std::vector<qint32> keys(const QString& orderField, const std::optional<QString>& kind = std::nullopt);
    std::vector<LibraryRow> rowsOfKeys(const std::vector<qint32>& keys);
    std::vector<qint32> keysWithPrefix(const QString& prefix, const QStringList& fields);

    // Rewrites only the named stored fields of the row with key row.Aa, so that an edit of one field
    // made elsewhere meanwhile (a second studio) is kept; false when there is no such row.
    bool updateFields(const LibraryRow& row, const QStringList& fields);
    // Puts the change mark in front of the title of row `aa` unless it is there already, in one
    // statement (a title changed elsewhere meanwhile keeps that change); true when the mark was added.
    bool markChanged(qint32 aa);

    // Appends a row (its `Aa` is ignored) and returns the key the database assigned.
    qint32 append(const LibraryRow& row);
    // Appends rows in order, in one transaction (all or none), and returns their keys in the same order.
    // Much cheaper per row than append() for thousands of rows (a folder import).
    QList<qint32> appendRows(const std::vector<LibraryRow>& rows);
    // Rewrites the stored fields of the row with key row.Aa; false when there is no such row.
    bool update(const LibraryRow& row);
    bool remove(qint32 aa); // false when there is no such row

    // --- kinds ---
    QStringList kinds();                 // in order
    bool addKind(const QString& kind);   // false when the kind is already listed
    int removeKind(const QString& kind); // the number of rows removed

    // --- jingles ---
    std::vector<JingleList> jingleLists(); // ordered by `Titlos`
    std::optional<JingleList> jingleList(qint32 id);
    qint32 appendJingleList(const JingleList& list); // returns the new id
    bool updateJingleList(const JingleList& list);   // `Titlos` and `K0`..`K9` of list.id
    bool setJingleKey(qint32 id, int button, std::optional<qint32> aa);
    bool removeJingleList(qint32 id);

    // --- loudness ---
    // A track's stored measurement; nullopt when it has none (or the library is older than the table and
    // open read-only). Rows removed from `record` take their measurement with them.
    std::optional<TrackLoudness> loudness(qint32 aa);
    // The measurements of the given keys (keys without one are left out).
    std::unordered_map<qint32, TrackLoudness> loudnessOfKeys(const std::vector<qint32>& keys);
    // Stores the measurement of track `aa`, replacing any, in one statement; nothing is stored when
    // there is no such track.
    void setLoudness(qint32 aa, const TrackLoudness& m);
    void removeLoudness(qint32 aa);
    // The keys of the tracks with no measurement (every key with `all`), in key order.
    std::vector<qint32> keysToMeasure(bool all);

    // Runs `work` in one write transaction: the writes it makes through this object are committed
    // together, or not at all when it throws. Calls may nest; the outermost one commits.
    void writeTransaction(const std::function<void()>& work);

  private:
    void openSqlite(Access access);
    void openPostgres(Access access);
    void prepareSchema(Access access);
    int readSchemaVersion();
    void upgradeSchema(int from);
    void upgradeTitleCheck();
    void createLoudnessTable();
    bool hasLoudnessTable();
    QSqlQuery prepare(const QString& sql);
    void exec(QSqlQuery& query, const char* what);
    void exec(const QString& sql, const char* what);
    [[noreturn]] void fail(const QString& what, const QString& detail) const;
    void requireWritable() const;
    LibraryCursor readRows(QSqlQuery& query);
    void beginWrite();
    void commitWrite();
    void rollbackWrite();
    std::optional<JingleList> readJingleLists(std::vector<JingleList>* all, std::optional<qint32> id);

    LibraryLocation m_location;
    QString m_connectionName;
    QSqlDatabase m_db;
    // append()'s statement, prepared once: a folder import appends thousands of rows in a row.
    std::optional<QSqlQuery> m_appendQuery;
    std::optional<QSqlQuery> m_appendManyQuery; // appendRows()'s statement for a full group of rows
    bool m_readOnly = false;
    std::optional<bool> m_hasLoudness; // whether `loudness` exists, once known (a read-only older library)
    int m_transactionDepth = 0;
};

// Fields by name, as the record panel and the import read and write them (names without regard to
// case). Reading gives the stored value as text; writing `Year`, `Bits`, `Start` or `End` as text
// converts it and throws LibraryError when the text is no number (an empty text writes 0), and a string
// longer than its field throws LibraryError. `Aa` cannot be written.
QString fieldText(const LibraryRow& row, const QString& field);
void setFieldText(LibraryRow& row, const QString& field, const QString& text);

// The SQL expression of a text field with the letters A to Z as a to z and every other character as it
// is (SQLite's lower() changes only A to Z; PostgreSQL's would change every letter, so it is translate()
// there), in text order by code point: the key of the prefix search and of its indexes.
QString searchKeySql(bool sqlite, const QString& field);

// The change mark: the first character of the `Title` of a track changed since the schedules were last
// refreshed. It does not count in the title's size, so a title of 30 characters can carry it whole.
inline constexpr QChar kChangeMark = QChar(31);
bool hasChangeMark(const QString& title);
// Throws LibraryError when the title is longer than 30 characters, a leading change mark not counted.
void checkTitleSize(const QString& title);

// Throws LibraryError when a string field of the row is longer than its size in characters (counted as
// the databases count them: code points) or holds a NUL character, which PostgreSQL cannot store.
void checkFieldSizes(const LibraryRow& row);
// The same for one text of a field of `size` characters; `field` names it in the message.
void checkTextSize(const QString& text, const char* field, int size);

} // namespace veltra
