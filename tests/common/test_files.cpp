// Files the programs are told to write (the outputs of their command lines) and files they read that
// turn out not to be plain files: no output is ever a file of the installation or a file of another
// kind, and no read or append ever waits on a FIFO, a device or a folder put where a file belongs.
#include "audio/streamconfig.h"
#include "common/errorlog.h"
#include "common/history.h"
#include "common/ini.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/outputfile.h"
#include "common/recordfile.h"
#include "common/schedule.h"
#include "support/nowait.h"
#include "support/tempdir.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <gtest/gtest.h>

using namespace veltra;
using veltra::test::NoWaitGuard;
using veltra::test::TempFolder;

namespace {

// Concatenates count encoded history records with keys 1 to count, so no two records are alike.
// The kind defaults to kSong; bad.kvr passes 7, which is none of the kinds the history tests write
// (0, 1 or 2), so that file has the full length of a record but is still expected to be refused as
// a play log.
QByteArray historyRecords(int count, quint8 kind = kSong) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        HistoryRecord r;
        r.EntryKind = kind;
        r.Aa = i + 1;
        r.PlayDate = 45356;
        r.PlayTime = 0.25;
        r.Title = QStringLiteral("Song");
        bytes += encodeHistoryRecord(r);
    }
    return bytes;
}

// Makes either a hard link with ::link or a symbolic link with ::symlink, both using the file
// system's encoding of the two paths. Since this is a void helper, a failing ASSERT_EQ only
// returns from here: the failure is recorded and the calling test keeps running.
void link(const QString& target, const QString& name, bool hard) {
    const QByteArray t = QFile::encodeName(target), n = QFile::encodeName(name);
    ASSERT_EQ(hard ? ::link(t.constData(), n.constData()) : ::symlink(t.constData(), n.constData()), 0)
        << name.toStdString();
}

// Works in a folder for the length of a test: relative outputs are taken from the working folder.
class WorkingFolder {
  public:
    // Keeps the old working folder so the destructor can return to it, which keeps later tests
    // unaffected. The object must outlive every call that resolves a relative output path.
    explicit WorkingFolder(const QString& folder) : m_old(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(m_old); }

  private:
    QString m_old;
};

// An installation with a file of each kind, and a folder beside it for outputs.
class Outputs : public ::testing::Test {
  protected:
    // The installation (root/station) and the output folder (root/out) are siblings, so no output
    // path falls inside the installation by accident. radio.ini's logo key names a picture in out,
    // which makes a file outside the installation one of its own. Each outside file holds the
    // opening bytes of one kind (PDF, WAVE, play log) or of none, giving the kind checks something
    // to accept or refuse.
    void SetUp() override {
        m_inst = m_root.file(QStringLiteral("station"));
        m_out = m_root.file(QStringLiteral("out"));
        // The output folder must exist as a folder: it is itself a refused output ("is a folder")
        // and the working folder of the second test.
        QDir().mkpath(m_out);
        put(QStringLiteral("radio.ini"),
            "[Bitmaps]\nlogo=" + QFile::encodeName(outside("station.png")) + "\n");
        put(QStringLiteral("history.kvr"), historyRecords(2));
        // Only the day file's place under data/ matters to the checks, so its content is filler.
        put(QStringLiteral("data/5S3S2024.mus"), QByteArray(344, 'm'));
        put(QStringLiteral("data/backup.kvr"), QByteArray(344, 'b'));
        put(QStringLiteral("db/library.sqlite"), "SQLite format 3");
        put(QStringLiteral("db/library.sqlite-wal"), "wal");
        put(QStringLiteral("images/kvr.bmp"), "BM picture");
        put(QStringLiteral("logo.tmp"), "comment");
        veltra::test::writeAll(outside("station.png"), "\x89PNG\r\n\x1a\n picture");
        veltra::test::writeAll(outside("old.pdf"), "%PDF-1.4 report");
        // The explicit length keeps the embedded zero bytes; the constructor without a length
        // would stop at the first zero.
        veltra::test::writeAll(outside("old.wav"), QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
        veltra::test::writeAll(outside("old.kvr"), historyRecords(3));
        // An existing file of zero length; the test expects it to be accepted as a WAVE output.
        veltra::test::writeAll(outside("empty.wav"), {});
        veltra::test::writeAll(outside("notes.txt"), "my notes\n");
        // Shorter than one 172-byte history record, so a size check alone refuses it as a play
        // log.
        veltra::test::writeAll(outside("short.kvr"), QByteArray(100, '\0'));
        veltra::test::writeAll(outside("bad.kvr"), historyRecords(1, 7));
    }
    // Installation paths are relative and may contain subfolders; outside() takes a Latin-1 C
    // string for a file directly in out.
    void put(const QString& name, const QByteArray& bytes) { veltra::test::writeAll(inside(name), bytes); }
    QString inside(const QString& name) const { return m_inst + QLatin1Char('/') + name; }
    QString outside(const char* name) const { return m_out + QLatin1Char('/') + QString::fromLatin1(name); }
    // A fresh Installation on each call, with the short date format given directly instead of
    // derived from a locale.
    Installation installation() const { return Installation(m_inst, QStringLiteral("d/M/yyyy")); }

    // Every file under the root with its bytes, to see that a check wrote nothing.
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> files;
        // Full paths are the keys, so a file added, removed or changed anywhere under the root
        // shows up as a difference. Without QDir::System, FIFOs and broken links are not listed,
        // so reading the snapshot never blocks on fifo.wav. Without FollowSymlinks, station-link
        // is not walked into, so the installation's files appear only once.
        QDirIterator it(m_root.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            files[f] = veltra::test::readAll(f);
        }
        return files;
    }

    // Owns the whole tree; m_inst and m_out are only filled in by SetUp.
    TempFolder m_root;
    QString m_inst, m_out;
};

} // namespace

TEST_F(Outputs, NoOutputIsAFileOfTheInstallationOrAFileOfAnotherKind) {
    // The links are made before the first snapshot so they count as part of the unchanged state. A
    // hard link has a name of its own but shares its target's file, so only a same-file test can
    // catch log-hard.kvr, day-hard.kvr and ini-hard.pdf. The last two carry an extension of their
    // output kind.
    link(inside(QStringLiteral("history.kvr")), outside("log-link.kvr"), false);
    link(inside(QStringLiteral("history.kvr")), outside("log-hard.kvr"), true);
    link(inside(QStringLiteral("data/5S3S2024.mus")), outside("day-hard.kvr"), true);
    link(inside(QStringLiteral("radio.ini")), outside("ini-hard.pdf"), true);
    link(m_inst, outside("station-link"), false);
    // The link target is never created, which leaves dangling.wav pointing at nothing.
    link(outside("nothing-there"), outside("dangling.wav"), false);
    veltra::test::makeFifo(outside("fifo.wav"));

    struct Case {
        QString path;
        OutputKind kind;
        const char* refusal; // empty: may be written
    };
    // The absolute installation path with "db/.." only names radio.ini once the path is
    // normalized.
    const QString abs = m_inst;
    // Relative paths resolve against the installation because the loop runs in it. For example,
    // "data/../history.kvr" resolves to station/history.kvr. old.pdf appears twice: it is refused
    // as a play log but accepted as a PDF, so a refusal depends on the kind as well as the file.
    // The accepted names rehearsal.kvr and today.txt land in the installation's root, which is
    // allowed for names that are none of its files.
    const Case cases[] = {
        // the installation's own files, by any name
        {QStringLiteral("radio.ini"), pdfOutput(), "radio.ini of the installation"},
        {QStringLiteral("./history.kvr"), historyLogOutput(), "history.kvr of the installation"},
        {QStringLiteral("data/../history.kvr"), historyLogOutput(), "history.kvr of the installation"},
        {abs + QStringLiteral("/db/../radio.ini"), waveOutput(), "radio.ini of the installation"},
        {QStringLiteral("logo"), pdfOutput(), "logo.tmp of the installation"}, // its temporary file
        {QStringLiteral("radio.ini.lock"), pdfOutput(), "radio.ini.lock of the installation"},
        {QStringLiteral("data/5S3S2024.mus"), historyLogOutput(), "folder data/"},
        {QStringLiteral("data/new.kvr"), historyLogOutput(), "folder data/"},
        {QStringLiteral("db/library.sqlite"), pdfOutput(), "folder db/"},
        {QStringLiteral("db/library.sqlite-shm"), pdfOutput(), "folder db/"},
        {QStringLiteral("images/kvr.bmp"), pictureOutput(), "folder images/"},
        {outside("station.png"), pictureOutput(), "of the installation"}, // the logo radio.ini names
        // links of every kind to them
        {outside("log-link.kvr"), historyLogOutput(), "history.kvr of the installation"},
        {outside("log-hard.kvr"), historyLogOutput(), "same file as history.kvr"},
        {outside("day-hard.kvr"), historyLogOutput(), "same file as data/5S3S2024.mus"},
        {outside("ini-hard.pdf"), pdfOutput(), "same file as radio.ini"},
        {outside("station-link") + QStringLiteral("/radio.ini"), pdfOutput(),
         "radio.ini of the installation"},
        {outside("station-link") + QStringLiteral("/data/x.txt"), pdfOutput(), "folder data/"},
        // files and places that are no file of the kind written
        {outside("notes.txt"), pdfOutput(), "is not a PDF"},
        {outside("notes.txt"), waveOutput(), "is not a WAVE file"},
        {outside("old.pdf"), historyLogOutput(), "is not a play log"},
        {outside("short.kvr"), historyLogOutput(), "is not a play log"},
        {outside("bad.kvr"), historyLogOutput(), "is not a play log"},
        {outside("old.wav"), pdfOutput(), "is not a PDF"},
        {outside("fifo.wav"), waveOutput(), "not a regular file"},
        {outside("dangling.wav"), waveOutput(), "link to a file that does not exist"},
        {m_out, pdfOutput(), "is a folder"},
        {m_out + QStringLiteral("/"), pdfOutput(), "is a folder"},
        {QStringLiteral("missing/report.pdf"), pdfOutput(), "does not exist (no folder is created)"},
        // what may be written
        {outside("new.pdf"), pdfOutput(), ""},
        {outside("old.pdf"), pdfOutput(), ""},
        {outside("old.wav"), waveOutput(), ""},
        {outside("empty.wav"), waveOutput(), ""},
        {outside("old.kvr"), historyLogOutput(), ""},
        {QStringLiteral("rehearsal.kvr"), historyLogOutput(), ""},
        {QStringLiteral("today.txt"), pdfOutput(), ""},
    };
    // Taken before any check runs and compared at the end, so a check that created, truncated or
    // removed anything fails the test.
    const auto before = snapshot();
    // Relative outputs such as "radio.ini" now name the installation's own files.
    const WorkingFolder cwd(m_inst);
    // Set up after the snapshot and just before the checks. finish() returning true means a check
    // waited on fifo.wav.
    NoWaitGuard guard({outside("fifo.wav")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Each check gets a fresh installation and one output, made of its option name, its path
        // and the kind it must be.
        const QString error = checkOutputFile(installation(), {QStringLiteral("--out"), c.path, c.kind});
        // An empty refusal text means the output must pass with no error at all.
        if (*c.refusal == '\0') {
            EXPECT_EQ(error, QString());
            continue;
        }
        // Every refusal must be one line that starts with the option and the path as given, for
        // example "--out radio.ini: ", followed by the reason.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("--out ") + c.path + QStringLiteral(": ")))
            << error.toStdString();
        EXPECT_FALSE(error.contains(u'\n'));
    }
    EXPECT_FALSE(guard.finish()) << "a check waited on the FIFO";
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Outputs, TwoOutputsOfOneRunAreNeverTheSameFile) {
    // Two different names for one existing file.
    link(outside("old.wav"), outside("old-hard.wav"), true);
    // Relative names resolve into out; m_out + "/../out/day.kvr" leaves the folder and comes back
    // into it.
    const WorkingFolder cwd(m_out);
    struct Case {
        QString a, b;
        bool same;
    };
    // day.kvr does not exist, yet its names must still be recognised as one file, so sameness
    // cannot rest only on comparing existing files. The last pair differs only in extension and
    // must pass.
    const Case cases[] = {
        {QStringLiteral("day.kvr"), QStringLiteral("day.kvr"), true},
        {QStringLiteral("day.kvr"), QStringLiteral("./day.kvr"), true},
        {QStringLiteral("day.kvr"), m_out + QStringLiteral("/../out/day.kvr"), true},
        {QStringLiteral("empty.wav"), QStringLiteral("empty.wav"), true},
        {QStringLiteral("old.wav"), QStringLiteral("old-hard.wav"), true},
        {QStringLiteral("day.kvr"), QStringLiteral("day.wav"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + u' ' + c.b).toStdString());
        // Accepts every path, so the only error left to report is two outputs being one file.
        OutputKind any{QStringLiteral("anything"), [](const QString&) { return true; }};
        const QString error = checkOutputFiles(
            installation(), {{QStringLiteral("--log"), c.a, any}, {QStringLiteral("--wav"), c.b, any}});
        if (c.same)
            EXPECT_TRUE(error.contains(QStringLiteral("are the same file"))) << error.toStdString();
        else
            EXPECT_EQ(error, QString());
    }
}

// A FIFO (or a folder) where a day file, the history, radio.ini or its lock, the library, the streams'
// passwords (stream.pass) or the error log belongs is a file that cannot be read (or written): each reader
// and writer takes its usual way for such a file, at once.
TEST(NonRegularFiles, ReadersAndWritersNeverWaitOnThem) {
    // Each reader and writer is run twice: once with a FIFO and once with a folder at every path
    // it uses.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        TempFolder tmp;
        const QString day = tmp.file(QStringLiteral("data/5S3S2024.mus"));
        const QString history = tmp.file(QStringLiteral("history.kvr"));
        const QString ini = tmp.file(QStringLiteral("radio.ini"));
        const QString db = tmp.file(QStringLiteral("db/library.sqlite"));
        // The password path is taken from the streams code itself, so the test follows wherever
        // that code looks.
        const QString passwords = audio::streamPasswordPath(tmp.path());
        const QString errors = tmp.file(QStringLiteral("errors.log"));
        // The parent folders must exist before makeFifo can create the day file and library FIFOs
        // inside them.
        QDir().mkpath(tmp.file(QStringLiteral("data")));
        QDir().mkpath(tmp.file(QStringLiteral("db")));
        const QStringList odd = {day, history, ini, db, passwords, errors};
        for (const QString& p : odd) {
            if (fifo)
                veltra::test::makeFifo(p);
            else
                QDir().mkpath(p);
        }
        // Built after every FIFO exists and before the first reader opens one.
        NoWaitGuard guard(odd);

        // Readers report a file that cannot be read by an empty result rather than by throwing.
        EXPECT_FALSE(readRecordFile(day, kScheduleRecordSize));
        EXPECT_FALSE(readDayFile(day));
        EXPECT_FALSE(readHistoryFile(history));
        EXPECT_TRUE(readHistoryOfDate(history, QDate(2024, 3, 5), {0, 1, 2}).isEmpty());
        EXPECT_FALSE(readFileStart(history, 100));
        // Appending must throw RecordFileError with the reason "not a regular file"; ADD_FAILURE
        // marks an append that returned normally.
        try {
            appendRecord(history, QByteArray(kHistoryRecordSize, '\0'));
            ADD_FAILURE() << "appended to something that is no file";
        } catch (const RecordFileError& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("not a regular file")))
                << e.what();
        }
        try {
            // Construction reads the settings, so the refusal is expected from the constructor
            // itself.
            IniFile file(ini);
            ADD_FAILURE() << "read settings from something that is no file";
        } catch (const IniError& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("not a regular file")))
                << e.what();
        }
        // The installation falls back to the locale's date format and writes nothing.
        EXPECT_EQ(Installation::open(tmp.path(), QLocale(QLocale::Greek, QLocale::Greece)).shortDateFormat(),
                  QStringLiteral("d/M/yyyy"));
        EXPECT_EQ(Installation::openReadOnly(tmp.path(), QLocale(QLocale::Greek, QLocale::Greece))
                      .shortDateFormat(),
                  QStringLiteral("d/M/yyyy"));
        // Both access modes must refuse the library by throwing.
        for (const auto access : {LibraryDatabase::Access::ReadOnly, LibraryDatabase::Access::ReadWrite})
            EXPECT_THROW(LibraryDatabase(tmp.path(), access), LibraryError);
        // The streams are refused with a reason (no stream is sent), the start goes on.
        QString refused;
        EXPECT_TRUE(audio::readStreamPasswords(tmp.path(), &refused).isEmpty());
        // The reason is the exact password path followed by " is no regular file".
        EXPECT_EQ(refused, passwords + QStringLiteral(" is no regular file"));
        {
            // The error log's line waits in its queue, as for a file that cannot be written.
            ErrorLog log(errors, 100, 200);
            log.append(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), QStringLiteral("a fault"));
            // False means the queued line could not be written within the flush.
            EXPECT_FALSE(log.flush(500));
        }

        EXPECT_FALSE(guard.finish()) << "something waited on a FIFO";
        for (const QString& p : odd) // each is still what it was: nothing replaced it
            EXPECT_EQ(QFileInfo(p).isDir(), !fifo) << p.toStdString();
        // No temporary settings file is left, so nothing began a settings write.
        EXPECT_FALSE(QFileInfo::exists(ini + QStringLiteral(".tmp")));
    }
}

TEST(NonRegularFiles, ASettingsLockThatIsNoFileStopsTheWrite) {
    TempFolder tmp;
    const QString ini = tmp.file(QStringLiteral("radio.ini"));
    veltra::test::writeAll(ini, "[Mix Settings]\nseconds=5\n");
    veltra::test::makeFifo(ini + QStringLiteral(".lock"));
    // A guard on the lock FIFO alone: the settings file itself is a plain file.
    NoWaitGuard guard({ini + QStringLiteral(".lock")});
    IniFile file(ini);
    // The write is expected to stop at the lock with an IniError, and the last check shows
    // radio.ini keeps its bytes.
    EXPECT_THROW(file.writeInteger(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), 3), IniError);
    EXPECT_FALSE(guard.finish()) << "the write waited on the lock FIFO";
    EXPECT_EQ(veltra::test::readAll(ini), QByteArray("[Mix Settings]\nseconds=5\n"));
}
