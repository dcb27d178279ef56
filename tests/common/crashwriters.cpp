/*
 * Turns a step number into a fixed, predictable write to one file of a test installation, for each
 * kind of writer that the crash test kills mid-write. Each Writer's write(n) performs step n, or a
 * batch starting at n, throws std::runtime_error when the storage reports a result that does not
 * match the step, and returns the next step to use. makeWriter picks the class from a kind name,
 * and the path helpers place every file through an Installation of the given folder. The record,
 * length and settings helpers derive all content from the step number alone, so the expected
 * contents of any step can be rebuilt without a writer.
 */
#include "crashwriters.h"

#include "common/daycount.h"
#include "common/ini.h"
#include "common/library.h"
#include "common/recordfile.h"

#ifdef VELTRA_CRASH_PLAYLOG
#include "common/playlog.h"
#endif

#include <QDir>
#include <chrono>
#include <stdexcept>

namespace veltra::test::crash {

namespace {

// Every moment and every day file of these writers falls on this one day.
const QDate kDay(2026, 12, 13);

QDateTime momentOf(qint64 n) {
    // Step n is placed n seconds after midnight, wrapped modulo kMsPerDay so that it stays within
    // kDay; for example, step 5 falls at 00:00:05.
    return QDateTime(kDay, QTime(0, 0)).addMSecs((n * 1000) % kMsPerDay);
}

// Every text field carries n, so a row read back shows which step produced it.
LibraryRow libraryRowFor(qint64 n) {
    LibraryRow row;
    row.Aa = qint32(n);
    row.Title = QStringLiteral("play %1").arg(n);
    row.Artist = QStringLiteral("artist %1").arg(n);
    row.Diskos = QStringLiteral("disc %1").arg(n);
    row.Stixoyrgos = QStringLiteral("words %1").arg(n);
    row.Synueths = QStringLiteral("music %1").arg(n);
    return row;
}

// Stands in for the library: it rebuilds the row from the key alone, so a history entry written
// for any key has text that can be predicted.
std::optional<LibraryRow> lookup(qint32 key) {
    return libraryRowFor(key);
}

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

class HistoryWriter : public Writer {
  public:
    explicit HistoryWriter(const QString& folder) : m_path(historyPath(folder)) {}
    qint64 write(qint64 n) override {
        // The entry kind cycles 0, 1, 2 with n, and the moment follows the step, so each history
        // record differs from its neighbours in every field.
        if (!ADDtoHistory(m_path, lookup, qint32(n), quint8(n % 3), momentOf(n)))
            fail(QStringLiteral("play %1 was not written").arg(n));
        return n + 1;
    }

  private:
    QString m_path;
};

class DayAppendWriter : public Writer {
  public:
    explicit DayAppendWriter(const QString& folder) : m_path(dayPath(folder)) {}
    qint64 write(qint64 n) override {
        // ADDaTRACK returns how many records the file held before this append, so step n must land
        // as record n; this holds only while the file has exactly as many records as the steps
        // already written from the first step given.
        const qint64 before = ADDaTRACK(m_path, dayRecordFor(n));
        if (before != n) fail(QStringLiteral("track %1 landed after %2 records").arg(n).arg(before));
        return n + 1;
    }

  private:
    QString m_path;
};

class DayRewriteWriter : public Writer {
  public:
    explicit DayRewriteWriter(const QString& folder) : m_path(dayPath(folder)) {}
    qint64 write(qint64 n) override {
        QList<ScheduleRecord> records;
        // Each rewrite stores a different number of records, each with start set to n, so a file
        // read after a kill shows by its length and its start fields which step it holds.
        for (int i = 0; i < dayLength(n); ++i) {
            ScheduleRecord r = dayRecordFor(i);
            r.start = qint32(n);
            records.append(r);
        }
        writeDayFile(m_path, records);
        return n + 1;
    }

  private:
    QString m_path;
};

class SettingsWriter : public Writer {
  public:
    explicit SettingsWriter(const QString& folder) : m_ini(iniPath(folder)) {}
    qint64 write(qint64 n) override {
        QList<IniFile::Change> changes;
        for (const QString& name : settingsKeys())
            changes.append({name.section(u'/', 0, 0), name.section(u'/', 1), QString::number(n)});
        m_ini.write(changes);
        return n + 1;
    }

  private:
    IniFile m_ini;
};

class LibraryWriter : public Writer {
  public:
    explicit LibraryWriter(const QString& folder) : m_db(LibraryLocation::sqlite(libraryPath(folder))) {}
    qint64 write(qint64 n) override {
        // In one transaction the writer drops rows that have left the window, marks row n - 1,
        // appends row n and stores in the counter row the sum of Years of every other row; if rows
        // 3 and 4 remain and n is 5, the counter's Bits becomes 12, which matches the rows only
        // when the transaction landed whole.
        m_db.writeTransaction([&] {
            std::optional<LibraryRow> counter;
            double sum = double(n);
            for (LibraryRow row : m_db.allRows(QStringLiteral("Aa"))) {
                if (row.Title == kCounterTitle) {
                    counter = row;
                } else if (row.Year <= double(n - kLibraryWindow)) {
                    m_db.remove(row.Aa);
                } else {
                    sum += row.Year;
                    if (row.Year == double(n - 1)) {
                        row.Start = qint32(n - 1);
                        if (!m_db.update(row)) fail(QStringLiteral("row %1 was not updated").arg(n - 1));
                    }
                }
            }
            LibraryRow added;
            added.Title = QStringLiteral("row %1").arg(n);
            added.Kind = QStringLiteral("kill test");
            added.Year = double(n);
            added.Bits = double(n);
            m_db.append(added);
            // The counter row is appended on the first step that finds none, and updated on every
            // later step.
            LibraryRow c = counter.value_or(LibraryRow{});
            c.Title = kCounterTitle;
            c.Year = double(n);
            c.Bits = sum;
            if (counter)
                m_db.update(c);
            else
                m_db.append(c);
        });
        return n + 1;
    }

  private:
    LibraryDatabase m_db;
};

#ifdef VELTRA_CRASH_PLAYLOG
// Plays n .. n + batchSize - 1 in one write of several records, as the play log's thread writes them.
class HistoryBatchWriter : public Writer {
  public:
    explicit HistoryBatchWriter(const QString& folder) : m_path(historyPath(folder)) {}
    qint64 write(qint64 n) override {
        // The batch is the records n to end - 1, encoded back to back and appended with a single
        // call.
        const qint64 end = n + batchSize(QStringLiteral("history-batch"), n);
        QByteArray bytes;
        for (qint64 i = n; i < end; ++i)
            bytes += encodeHistoryRecord(historyRecordFor(i));
        // appendRecords returns the record count before the append, which must equal n for the
        // batch to start in its own place.
        const qint64 before = appendRecords(m_path, bytes, kHistoryRecordSize);
        if (before != n) fail(QStringLiteral("play %1 landed after %2 records").arg(n).arg(before));
        // Returning end makes the caller report end - 1, the last play of the batch.
        return end;
    }

  private:
    QString m_path;
};

class PlayLogWriter : public Writer {
  public:
    explicit PlayLogWriter(const QString& folder)
        : m_log(historyPath(folder), [] { return LibraryLookup(lookup); }) {}
    qint64 write(qint64 n) override {
        const qint64 end = n + batchSize(QStringLiteral("playlog"), n);
        for (qint64 i = n; i < end; ++i)
            m_log.add(qint32(i), quint8(i % 3), momentOf(i));
        // flush returns how many plays are still unwritten after waiting up to ten seconds; any
        // left over makes the step fail.
        if (const qint64 left = m_log.flush(std::chrono::seconds(10)); left != 0)
            fail(QStringLiteral("%1 plays of %2 .. %3 were not written").arg(left).arg(n).arg(end - 1));
        return end;
    }

  private:
    PlayLog m_log;
};
#endif

} // namespace

// Five kinds, plus two more when the play log is built in.
QStringList writerKinds() {
    QStringList kinds{QStringLiteral("history"), QStringLiteral("day-append"), QStringLiteral("day-rewrite"),
                      QStringLiteral("settings"), QStringLiteral("library")};
#ifdef VELTRA_CRASH_PLAYLOG
    kinds << QStringLiteral("history-batch") << QStringLiteral("playlog");
#endif
    return kinds;
}

std::unique_ptr<Writer> makeWriter(const QString& kind, const QString& folder) {
    if (kind == QLatin1String("history")) return std::make_unique<HistoryWriter>(folder);
    if (kind == QLatin1String("day-append")) return std::make_unique<DayAppendWriter>(folder);
    if (kind == QLatin1String("day-rewrite")) return std::make_unique<DayRewriteWriter>(folder);
    if (kind == QLatin1String("settings")) return std::make_unique<SettingsWriter>(folder);
    if (kind == QLatin1String("library")) return std::make_unique<LibraryWriter>(folder);
#ifdef VELTRA_CRASH_PLAYLOG
    if (kind == QLatin1String("history-batch")) return std::make_unique<HistoryBatchWriter>(folder);
    if (kind == QLatin1String("playlog")) return std::make_unique<PlayLogWriter>(folder);
#endif
    // An unknown kind gives a null pointer, which the caller has to check.
    return nullptr;
}

int batchSize(const QString& kind, qint64 first) {
    // Up to 60 records (10 320 bytes): a write that spans several pages of the file.
    if (kind == QLatin1String("history-batch")) return 1 + int((first * 7) % 60);
    // For example, first = 10 gives 1 + (50 % 24) = 3 plays.
    if (kind == QLatin1String("playlog")) return 1 + int((first * 5) % 24);
    return 1;
}

Installation installation(const QString& folder) {
    return Installation(folder, QStringLiteral("dd/MM/yyyy"));
}

QString historyPath(const QString& folder) {
    return installation(folder).historyPath();
}

QString dayPath(const QString& folder) {
    return installation(folder).dayFilePath(kDay, DayKind::Music);
}

QString iniPath(const QString& folder) {
    return installation(folder).iniPath();
}

QString libraryPath(const QString& folder) {
    // The library lives apart from the Installation's paths, at db/library.sqlite under the
    // folder.
    return QDir(folder).filePath(QStringLiteral("db/library.sqlite"));
}

HistoryRecord historyRecordFor(qint64 n) {
    const LibraryRow row = libraryRowFor(n);
    const QDateTime at = momentOf(n);
    HistoryRecord r;
    r.EntryKind = quint8(n % 3);
    r.Aa = qint32(n);
    // The date and time go in as a day count and a fraction of a day, built from the same moment
    // as the history writer uses.
    r.PlayDate = dayCountOfDate(at.date());
    r.PlayTime = dayFractionOfTime(at.time());
    r.Title = row.Title;
    r.Artist = row.Artist;
    r.Diskos = row.Diskos;
    r.Stixoyrgos = row.Stixoyrgos;
    r.Synueths = row.Synueths;
    return r;
}

ScheduleRecord dayRecordFor(qint64 n) {
    ScheduleRecord r;
    r.key = qint32(n);
    // The zone is minute n % 1440 as a fraction of the day; n = 720 gives 0.5.
    r.zone = double(n % 1440) / 1440.0;
    r.next = quint8(n % 2);
    r.file = QStringLiteral("/srv/audio/track %1.wav").arg(n);
    r.start = qint32(n);
    // Each track ends 180 000 after its start.
    r.end = qint32(n + 180000);
    r.line = QStringLiteral("track %1").arg(n);
    return r;
}

int dayLength(qint64 n) {
    // For example, n = 4 gives 1 + (524 % kMaxDayRecords) = 25 records.
    return 1 + int((n * 131) % kMaxDayRecords); // up to 500 records, 172 000 bytes
}

QStringList settingsKeys() {
    return {QStringLiteral("Mix Settings/seconds"), QStringLiteral("Mix Settings/fade speed"),
            QStringLiteral("Jingles/volume"), QStringLiteral("Timer1/on hour")};
}

QByteArray settingsText(qint64 n) {
    // playout's sections between the recorder's, comments, CRLF endings, spaces around "=", UTF-8 text and
    // a last line without an ending: all of it must stay as it is.
    const QByteArray v = QByteArray::number(n);
    // Only the four lines named by settingsKeys carry n, and the "fade speed" line keeps its
    // spaces around "="; every other byte is the same for each step.
    return "; radio.ini of a test station\r\n"
           "[Mix Settings]\r\n"
           "seconds=" +
           v +
           "\r\n"
           "fade speed = " +
           v +
           "\r\n"
           "spot fade speed=2\r\n"
           "\r\n"
           "[Key Condition]\r\n"
           "Key=7\r\n"
           "[Level Settings]\r\n"
           "Level=-12\r\n"
           "Threshold=0x20\r\n"
           "[Jingles]\r\n"
           "volume=" +
           v +
           "\r\n"
           "random=1\r\n"
           "[General Settings]\r\n"
           "Drive=/media/\xcf\x83\xcf\x84\xce\xbf\xcf\x8d\xce\xbd\xcf\x84\xce\xb9\xce\xbf\r\n"
           "[Timer1]\r\n"
           "on hour=" +
           v +
           "\r\n"
           "[Filename]\r\n"
           "Next=1234";
}

} // namespace veltra::test::crash
