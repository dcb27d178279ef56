// Opening the audio library on SQLite or PostgreSQL, the write transactions, the error reporting, and
// the fields of a row by name.
#include "common/library.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <atomic>
#include <cmath>

namespace veltra {

namespace {

// Each LibraryDatabase registers its Qt connection under its own name, because addDatabase with a
// name already in use replaces that connection. The counter is atomic, so objects created on
// different threads still get distinct names: the first call gives "veltra-library-1", the next
// "veltra-library-2".
QString connectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("veltra-library-%1").arg(counter.fetch_add(1) + 1);
}

// Characters as the databases count them (code points, not UTF-16 units).
qsizetype charCount(const QString& s) {
    // Every UTF-16 unit is counted except a low surrogate, so a surrogate pair counts once. For
    // example, "a" followed by one character outside the BMP is three units and counts as 2.
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}

} // namespace

// The size is checked before NUL, so a text that breaks both rules reports only its length. The
// field name given by the caller appears in the message as it is spelled.
void checkTextSize(const QString& text, const char* field, int size) {
    if (charCount(text) > size)
        throw LibraryError(QStringLiteral("%1 is longer than %2 characters")
                               .arg(QLatin1String(field))
                               .arg(size)
                               .toStdString());
    if (text.contains(QChar(0)))
        throw LibraryError(
            QStringLiteral("%1 contains a NUL character").arg(QLatin1String(field)).toStdString());
}

// ---------------------------------------------------------------------------------------------------
// Fields

bool hasChangeMark(const QString& title) {
    // Only a mark in the first position counts; a QChar(31) further into the title is an ordinary
    // character here.
    return title.startsWith(kChangeMark);
}

void checkTitleSize(const QString& title) {
    // The change mark does not count: a title of 30 characters keeps its last one while it is marked.
    checkTextSize(hasChangeMark(title) ? title.mid(1) : title, "Title", kTitleSize);
}

// The checks run in a fixed order and stop at the first failure, so the message names one field
// only. Numeric fields and `Aa` are not checked here.
void checkFieldSizes(const LibraryRow& row) {
    checkTitleSize(row.Title);
    checkTextSize(row.Artist, "Artist", kArtistSize);
    checkTextSize(row.Kind, "Kind", kKindSize);
    checkTextSize(row.Diskos, "Diskos", kDiskosSize);
    checkTextSize(row.Synueths, "Synueths", kSynuethsSize);
    checkTextSize(row.Stixoyrgos, "Stixoyrgos", kStixoyrgosSize);
    checkTextSize(row.Filename, "Filename", kFilenameSize);
}

// The function-local static is built once, on first use, and is shared by every caller. Its order
// is the order callers see.
const QStringList& LibraryDatabase::orderFields() {
    static const QStringList fields{QStringLiteral("Aa"),         QStringLiteral("Title"),
                                    QStringLiteral("Artist"),     QStringLiteral("Year"),
                                    QStringLiteral("Kind"),       QStringLiteral("Bits"),
                                    QStringLiteral("Diskos"),     QStringLiteral("Synueths"),
                                    QStringLiteral("Stixoyrgos"), QStringLiteral("Filename")};
    return fields;
}

// Returns the list's own spelling, so "TITLE" gives "Title". "Start" gives an empty string because
// it is not in the list.
QString LibraryDatabase::orderField(const QString& name) {
    for (const QString& field : orderFields())
        if (field.compare(name, Qt::CaseInsensitive) == 0) return field;
    return {};
}

namespace {

// Text is parsed with the C locale, so the decimal point is "." whatever the system locale is.
// Blank text gives 0. Infinity and NaN are refused. The message quotes the text as given, before
// trimming.
double numberFromText(const QString& field, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value))
        throw LibraryError(QStringLiteral("%1: \"%2\" is not a number").arg(field, text).toStdString());
    return value;
}

// toInt fails on a fraction or on a value outside 32 bits, so "1.5" and "3000000000" both throw
// rather than being rounded or clipped.
qint32 int32FromText(const QString& field, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const qint32 value = QLocale::c().toInt(t, &ok);
    if (!ok)
        throw LibraryError(QStringLiteral("%1: \"%2\" is not a whole number of milliseconds")
                               .arg(field, text)
                               .toStdString());
    return value;
}

} // namespace

// The name is lowered once and compared with lower-case literals, which makes "YEAR" and "year"
// the same field. `Year` and `Bits` are printed with 17 significant digits so the double reads
// back unchanged; 1999 prints as "1999". "length" and "gettitle" are values computed by
// LibraryRow; setFieldText does not accept them.
QString fieldText(const LibraryRow& row, const QString& name) {
    const QString field = name.toLower();
    if (field == QLatin1String("aa")) return QString::number(row.Aa);
    if (field == QLatin1String("title")) return row.Title;
    if (field == QLatin1String("artist")) return row.Artist;
    if (field == QLatin1String("year")) return QString::number(row.Year, 'g', 17);
    if (field == QLatin1String("kind")) return row.Kind;
    if (field == QLatin1String("bits")) return QString::number(row.Bits, 'g', 17);
    if (field == QLatin1String("start")) return QString::number(row.Start);
    if (field == QLatin1String("end")) return QString::number(row.End);
    if (field == QLatin1String("diskos")) return row.Diskos;
    if (field == QLatin1String("synueths")) return row.Synueths;
    if (field == QLatin1String("stixoyrgos")) return row.Stixoyrgos;
    if (field == QLatin1String("filename")) return row.Filename;
    if (field == QLatin1String("length")) return row.length();
    if (field == QLatin1String("gettitle")) return row.gettitle();
    throw LibraryError(QStringLiteral("the library has no field \"%1\"").arg(name).toStdString());
}

// Each branch checks the text before assigning it, so when it throws the row keeps its old value.
void setFieldText(LibraryRow& row, const QString& name, const QString& text) {
    const QString field = name.toLower();
    // The canonical name is passed in so the error message uses it rather than the caller's
    // spelling.
    const auto setText = [&](QString& target, const char* canonical, int size) {
        checkTextSize(text, canonical, size);
        target = text;
    };
    if (field == QLatin1String("title")) {
        // checkTitleSize is used instead of setText so that a leading change mark is not counted
        // in the title's size.
        checkTitleSize(text);
        row.Title = text;
        return;
    }
    if (field == QLatin1String("artist")) return setText(row.Artist, "Artist", kArtistSize);
    if (field == QLatin1String("kind")) return setText(row.Kind, "Kind", kKindSize);
    if (field == QLatin1String("diskos")) return setText(row.Diskos, "Diskos", kDiskosSize);
    if (field == QLatin1String("synueths")) return setText(row.Synueths, "Synueths", kSynuethsSize);
    if (field == QLatin1String("stixoyrgos")) return setText(row.Stixoyrgos, "Stixoyrgos", kStixoyrgosSize);
    if (field == QLatin1String("filename")) return setText(row.Filename, "Filename", kFilenameSize);
    if (field == QLatin1String("year")) {
        row.Year = numberFromText(QStringLiteral("Year"), text);
        return;
    }
    if (field == QLatin1String("bits")) {
        row.Bits = numberFromText(QStringLiteral("Bits"), text);
        return;
    }
    if (field == QLatin1String("start")) {
        row.Start = int32FromText(QStringLiteral("Start"), text);
        return;
    }
    if (field == QLatin1String("end")) {
        row.End = int32FromText(QStringLiteral("End"), text);
        return;
    }
    // `Aa`, the computed "length" and "gettitle", and unknown names all end here.
    throw LibraryError(QStringLiteral("the field \"%1\" cannot be written").arg(name).toStdString());
}

// ---------------------------------------------------------------------------------------------------
// LibraryLocation

LibraryLocation LibraryLocation::sqlite(const QString& file) {
    LibraryLocation location;
    location.engine = Engine::Sqlite;
    location.sqliteFile = file;
    return location;
}

// Unset variables stay empty or 0, so openPostgres skips them and the client's own defaults apply.
// A set PGPORT must be a whole number from 1 to 65535; "abc" or "0" throws.
LibraryLocation LibraryLocation::postgresFromEnvironment() {
    LibraryLocation location;
    location.engine = Engine::Postgres;
    location.host = qEnvironmentVariable("PGHOST");
    const QString port = qEnvironmentVariable("PGPORT").trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        location.port = port.toInt(&ok);
        if (!ok || location.port <= 0 || location.port > 65535)
            throw LibraryError(QStringLiteral("PGPORT \"%1\" is not a port number").arg(port).toStdString());
    }
    location.database = qEnvironmentVariable("PGDATABASE");
    location.user = qEnvironmentVariable("PGUSER");
    location.password = qEnvironmentVariable("PGPASSWORD");
    return location;
}

LibraryLocation LibraryLocation::forInstallation(const QString& folder) {
    // The value is trimmed and lowered, so " Postgres " is accepted; unset or empty means SQLite.
    // The error message quotes the raw value.
    const QString engine = qEnvironmentVariable("VELTRA_LIBRARY").trimmed().toLower();
    if (engine.isEmpty() || engine == QLatin1String("sqlite"))
        return sqlite(QDir(folder).filePath(QStringLiteral("db/library.sqlite")));
    if (engine == QLatin1String("postgres") || engine == QLatin1String("postgresql"))
        return postgresFromEnvironment();
    throw LibraryError(
        QStringLiteral("VELTRA_LIBRARY \"%1\" names no library engine (use \"sqlite\" or \"postgres\")")
            .arg(qEnvironmentVariable("VELTRA_LIBRARY"))
            .toStdString());
}

QString LibraryLocation::describe() const {
    if (engine == Engine::Sqlite) return sqliteFile;
    // Empty parts read "(default)" so the message shows the client default was meant. The password
    // is never part of the text.
    const auto orDefault = [](const QString& s) { return s.isEmpty() ? QStringLiteral("(default)") : s; };
    return QStringLiteral("PostgreSQL database %1 on host %2, port %3, user %4")
        .arg(orDefault(database), orDefault(host),
             port > 0 ? QString::number(port) : QStringLiteral("(default)"), orDefault(user));
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

LibraryDatabase::LibraryDatabase(const QString& installationFolder, Access access)
    : LibraryDatabase(LibraryLocation::forInstallation(installationFolder), access) {}

// A constructor that throws runs no destructor, so the catch must close the half-opened connection
// and remove its name itself. Otherwise the named connection would stay registered with Qt.
LibraryDatabase::LibraryDatabase(const LibraryLocation& location, Access access)
    : m_location(location), m_connectionName(connectionName()), m_readOnly(access == Access::ReadOnly) {
    try {
        if (m_location.engine == LibraryLocation::Engine::Sqlite)
            openSqlite(access);
        else
            openPostgres(access);
        // The schema is prepared only after the engine-specific open has succeeded, on the
        // connection that open made.
        prepareSchema(access);
    } catch (...) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

// A transaction still counted as open is rolled back before anything is torn down. The order after
// that matters: prepared queries first, then the last handle, then the connection name.
LibraryDatabase::~LibraryDatabase() {
    if (m_transactionDepth > 0) rollbackWrite();
    m_appendQuery.reset(); // a statement must go before its connection
    m_appendManyQuery.reset();
    m_db.close();
    m_db = QSqlDatabase(); // the last handle to the connection must go before it is removed
    QSqlDatabase::removeDatabase(m_connectionName);
}

// A ReadOnly open cannot create the file, so a missing file fails here with a clear message.
// ReadWrite creates the parent folder, for example "db" for ".../db/library.sqlite".
void LibraryDatabase::openSqlite(Access access) {
    const QString& file = m_location.sqliteFile;
    // The database must be a plain file: a FIFO or a device in its place would hold the open up.
    if (QFileInfo fi(file); fi.exists() && !fi.isFile())
        fail(QStringLiteral("opening"), QStringLiteral("it is not a regular file"));
    if (access == Access::ReadOnly) {
        if (!QFileInfo::exists(file))
            fail(QStringLiteral("opening"), QStringLiteral("the file does not exist"));
    } else if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        fail(QStringLiteral("opening"),
             QStringLiteral("cannot create the folder %1").arg(QFileInfo(file).absolutePath()));
    }
    // The handle is invalid when the QSQLITE driver plugin cannot be loaded.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!m_db.isValid())
        fail(QStringLiteral("opening"), QStringLiteral("the Qt SQLite driver is not installed"));
    m_db.setDatabaseName(file);
    // A locked database waits rather than fails: up to 10 s for the other writer to commit.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
    if (access == Access::ReadOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    m_db.setConnectOptions(options);
    // fail() always throws, so the statements below run only on an open connection.
    if (!m_db.open()) fail(QStringLiteral("opening"), m_db.lastError().text());

    // The first statement reads the file's header: a file that is no database fails here.
    exec(QStringLiteral("SELECT count(*) FROM sqlite_master"), "reading the database");
    // Only a writer sets WAL. The mode is stored in the database file, so readers opened later use
    // it too.
    if (access == Access::ReadWrite) {
        // Readers go on reading the last committed state while the recorder writes.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"), "choosing the journal");
    }
    // A committed write survives a power loss.
    exec(QStringLiteral("PRAGMA synchronous=FULL"), "choosing the sync mode");
    // The journal of each statement inside a transaction (an append checks its fields and writes the
    // orderings, and may have to be undone alone) in memory: in a temporary file it costs some twenty
    // writes per appended row, which made a folder import of thousands of rows wait on the disk.
    exec(QStringLiteral("PRAGMA temp_store=MEMORY"), "choosing where statements keep their journal");
}

// Only non-empty settings are passed, leaving the rest to the client defaults. A server that does
// not answer fails after 10 s.
void LibraryDatabase::openPostgres(Access access) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    if (!m_db.isValid())
        fail(QStringLiteral("opening"), QStringLiteral("the Qt PostgreSQL driver is not installed"));
    if (!m_location.host.isEmpty()) m_db.setHostName(m_location.host);
    if (m_location.port > 0) m_db.setPort(m_location.port);
    if (!m_location.database.isEmpty()) m_db.setDatabaseName(m_location.database);
    if (!m_location.user.isEmpty()) m_db.setUserName(m_location.user);
    if (!m_location.password.isEmpty()) m_db.setPassword(m_location.password);
    m_db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    if (!m_db.open()) fail(QStringLiteral("connecting"), m_db.lastError().text());
    // The server then refuses writes in every later transaction of this session, in addition to
    // the requireWritable() check on this side.
    if (access == Access::ReadOnly)
        exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), "opening read-only");
}

// ---------------------------------------------------------------------------------------------------
// Statements and errors

QSqlQuery LibraryDatabase::prepare(const QString& sql) {
    QSqlQuery query(m_db);
    // fail() throws, so callers always receive a prepared query.
    if (!query.prepare(sql)) fail(QStringLiteral("preparing a statement"), query.lastError().text());
    return query;
}

void LibraryDatabase::exec(QSqlQuery& query, const char* what) {
    // The description is UTF-8 text naming the step, for example "committing", and it becomes the
    // middle part of the message.
    if (!query.exec()) fail(QString::fromUtf8(what), query.lastError().text());
}

void LibraryDatabase::exec(const QString& sql, const char* what) {
    QSqlQuery query(m_db);
    if (!query.exec(sql)) fail(QString::fromUtf8(what), query.lastError().text());
}

// The message reads, for example, "Audio library /x/db/library.sqlite: opening failed: the file
// does not exist".
void LibraryDatabase::fail(const QString& what, const QString& detail) const {
    throw LibraryError(QStringLiteral("Audio library %1: %2 failed: %3")
                           .arg(m_location.describe(), what, detail)
                           .toStdString());
}

void LibraryDatabase::requireWritable() const {
    // This is checked before any transaction starts, so a read-only object fails without touching
    // the database.
    if (m_readOnly) fail(QStringLiteral("writing"), QStringLiteral("the library is open read-only"));
}

// ---------------------------------------------------------------------------------------------------
// Write transactions

void LibraryDatabase::beginWrite() {
    // SQLite: take the write lock at the start, so a transaction never has to upgrade a read lock (which
    // fails at once instead of waiting when another connection wrote in between).
    exec(m_location.engine == LibraryLocation::Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                              : QStringLiteral("BEGIN"),
         "starting a transaction");
}

void LibraryDatabase::commitWrite() {
    exec(QStringLiteral("COMMIT"), "committing");
}

// The result is ignored because this runs from catch blocks and the destructor. A throw there
// would replace the original exception or end the program.
void LibraryDatabase::rollbackWrite() {
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK")); // nothing more to do when even this fails
}

// Nested calls only count depth; no savepoint is taken. If inner work throws and the outer work
// catches it, the inner writes stay and are committed with the outer transaction. For example, an
// outer call around append() goes from depth 1 to 2, back to 1, and then commits.
void LibraryDatabase::writeTransaction(const std::function<void()>& work) {
    requireWritable();
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        try {
            work();
        } catch (...) {
            --m_transactionDepth;
            throw;
        }
        --m_transactionDepth;
        return;
    }
    beginWrite();
    m_transactionDepth = 1;
    try {
        work();
        // The depth is cleared before COMMIT. If COMMIT throws, the catch rolls back once, and the
        // destructor will not try to roll back again.
        m_transactionDepth = 0;
        commitWrite();
    } catch (...) {
        m_transactionDepth = 0;
        rollbackWrite();
        throw;
    }
}

} // namespace veltra
