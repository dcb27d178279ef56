// The printed report as PDF pages (count and A4 size checked with pdfinfo; the pages are left as
// pictures beside the test binary for a look), and the history program run from a script:
// --export and --pdf, and refusals of bad arguments.
#include "common/library.h"
#include "history/model/historyexport.h"
#include "history/print/printhistory.h"
#include "historyfixture.h"
#include "support/nowait.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>
#include <limits>

using namespace veltra;
using namespace veltra::hist;
using veltra::test::entry;
using veltra::test::historyBytes;
using veltra::test::songs;
using veltra::test::TempFolder;

namespace {

// The played date used by every report in this file.
const QDate kDay(2024, 3, 5);

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// Runs the program in the given folder and waits up to 30 seconds. A timeout fails the test, but
// whatever exit code and output exist are still returned.
Outcome run(const QString& program, const QStringList& args, const QString& folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// pdfinfo's "Pages" and "Page size" lines.
std::pair<int, QString> pdfInfo(const QString& pdf) {
    const Outcome r = run(QStringLiteral("pdfinfo"), {pdf}, QStringLiteral("."));
    int pages = -1;
    QString size;
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Pages:")))
            pages = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        if (line.startsWith(QStringLiteral("Page size:"))) size = line.section(QLatin1Char(':'), 1).trimmed();
    }
    return {pages, size};
}

// VELTRA_TEST_BIN is fixed at compile time. The pictures from pdftoppm are also written under it.
const QString kHistory = QStringLiteral(VELTRA_TEST_BIN "/history/history");
const QString kA4 = QStringLiteral("595 x 842 pts (A4)");

// A day of a music program with a commercial break and a jingle, long enough for two pages.
QList<HistoryRecord> busyDay() {
    QList<HistoryRecord> day = songs(kDay, 40, QTime(6, 0));
    for (int i = 0; i < 3; ++i)
        day.append(entry(kDay, QTime(7, 0).addSecs(i * 30), kCommercial, QStringLiteral("Spot %1").arg(i + 1),
                         QStringLiteral("Κατάστημα %1").arg(i + 1)));
    day.append(entry(kDay, QTime(7, 2), kJingle, QStringLiteral("Station ID")));
    day.append(entry(kDay, QTime(7, 3), kSong, QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ ΑΒΓΔΕ"),
                     QStringLiteral("A very long artist name, 30 c")));
    day.append(songs(kDay, 30, QTime(8, 0)));
    return day;
}

} // namespace

TEST(ReportPdf, PageCountAndA4) {
    struct Case {
        const char* name;
        QList<HistoryRecord> entries;
        int pages;
    };
    const Case cases[] = {
        {"10 songs", songs(kDay, 10), 1},
        {"65 songs", songs(kDay, 65), 1},
        {"66 songs", songs(kDay, 66), 2},
        {"a busy day with every kind", busyDay(), 2},
    };
    TempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three kinds, the played date, the printing date, then the date and time formats.
        const ReportSettings s{{true, true, true},
                               kDay,
                               QDate(2024, 3, 6),
                               QStringLiteral("dd/MM/yyyy"),
                               QStringLiteral("HH:mm:ss")};
        const QString pdf = tmp.file(QStringLiteral("report.pdf"));
        // An empty string from writePdf means success; anything else is the error message.
        ASSERT_EQ(Tprintt::writePdf(pdf, layoutReport(c.entries, s)), QString());
        EXPECT_EQ(pdfInfo(pdf), std::make_pair(c.pages, kA4));
        // Only the busy day is rendered to PNG at 80 dpi, for a look by eye. The pictures are not
        // checked.
        if (c.pages == 2 && c.entries.size() != 66)
            run(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), pdf,
                 QStringLiteral(VELTRA_TEST_BIN "/history-report")},
                QStringLiteral("."));
    }
    // An empty layout is refused with a message and leaves no file behind.
    EXPECT_NE(Tprintt::writePdf(tmp.file(QStringLiteral("none.pdf")), {}), QString());
    EXPECT_FALSE(QFile::exists(tmp.file(QStringLiteral("none.pdf"))));
}

class Script : public ::testing::Test {
  protected:
    // Each test gets a fresh folder: radio.ini with dots in the date format, and history.kvr
    // holding the busy day plus the first 100 bytes of one more record.
    void SetUp() override {
        veltra::test::writeAll(m_folder.file(QStringLiteral("radio.ini")),
                               "[Regional]\r\nshort date format=dd.MM.yyyy\r\n");
        QByteArray bytes = historyBytes(busyDay());
        bytes += encodeHistoryRecord(entry(kDay, QTime(23, 0), kSong, QStringLiteral("cut short"))).left(100);
        veltra::test::writeAll(m_folder.file(QStringLiteral("history.kvr")), bytes);
    }
    TempFolder m_folder;
};

TEST_F(Script, ExportWithDefaultAndChosenKinds) {
    const QString out = m_folder.file(QStringLiteral("out.txt"));
    Outcome r = run(kHistory,
                    {QStringLiteral("--export"), QStringLiteral("2024-03-05"), QStringLiteral("--out"), out},
                    m_folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QList<QByteArray> lines = veltra::test::readAll(out).split('\n');
    // Splitting on '\n' gives the three head lines, 74 rows, then one empty piece after the final
    // LF. Each line keeps its '\r'.
    ASSERT_EQ(lines.size(), 3 + 74 + 1); // songs and commercials; the record cut short is left out
    EXPECT_EQ(lines[1], QByteArray("MUSIC, COMMERCIALS THAT EXECUTED AT 05.03.2024\r"));
    EXPECT_TRUE(lines[0].startsWith("Printed: "));
    EXPECT_EQ(lines[2], QByteArray("\r"));
    // Field widths: time 8, title 30 ("Song 1" plus 24 spaces), artist 30, CD 20, lyricist 30,
    // composer 30, then the kind digit. The five text fields make the 140 characters of a row.
    EXPECT_EQ(lines[3], QByteArray("06:00:00Song 1") + QByteArray(24, ' ') +
                            QByteArray("Artist").leftJustified(30) + QByteArray("CD").leftJustified(20) +
                            QByteArray("Lyricist").leftJustified(30) +
                            QByteArray("Composer").leftJustified(30) + "0\r");

    r = run(kHistory,
            {QStringLiteral("--export"), QStringLiteral("2024-03-05"), QStringLiteral("--kinds"),
             QStringLiteral("2"), QStringLiteral("--out"), out},
            m_folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    lines = veltra::test::readAll(out).split('\n');
    // Kind 2 alone is the jingle: three head lines, one row and the empty piece.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], QByteArray("JINGLES THAT EXECUTED AT 05.03.2024\r"));
}

// --loudness ends each exported line with its track's loudness as the library keeps it; a track never
// measured, and one gone from the library, get "-"; without a library the export says why and fails.
TEST_F(Script, ExportWithEachPlaysLoudness) {
    const QString out = m_folder.file(QStringLiteral("out.txt"));
    const QStringList args{QStringLiteral("--export"),  QStringLiteral("2024-03-05"),
                           QStringLiteral("--kinds"),   QStringLiteral("0,1,2"),
                           QStringLiteral("--out"),     out,
                           QStringLiteral("--loudness")};
    // No library exists in the folder yet, so --loudness makes the run fail with exit code 1.
    Outcome r = run(kHistory, args, m_folder.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the loudness cannot be read from the library")))
        << r.err.toStdString();

    QList<qint32> keys;
    {
        // The database object's lifetime ends at the close of this block, before history is run.
        // append returns the key of each new row.
        LibraryDatabase library(m_folder.path());
        for (const char* title : {"Song", "Spot", "Jingle"}) {
            LibraryRow row;
            row.Title = QString::fromLatin1(title);
            keys << library.append(row);
        }
        TrackLoudness m;
        // The song's first figure, -18.26, is the one that shows up as -18.3. The spot gets minus
        // infinity, and the jingle is never given any figures.
        m.figures = {-18.26, 6, -1.5};
        library.setLoudness(keys[0], m);
        m.figures = {-std::numeric_limits<double>::infinity(), 0, -std::numeric_limits<double>::infinity()};
        library.setLoudness(keys[1], m);
    }
    QList<HistoryRecord> plays;
    // The last play points 50 keys past the last row, so the library has no track for it. Kinds
    // are min(i, 2): 0, 1, 2, 2.
    const qint32 played[] = {keys[0], keys[1], keys[2], keys[2] + 50};
    for (int i = 0; i < 4; ++i) {
        HistoryRecord e = entry(kDay, QTime(9, i), quint8(std::min(i, 2)), QStringLiteral("T%1").arg(i));
        e.Aa = played[i];
        plays << e;
    }
    veltra::test::writeAll(m_folder.file(QStringLiteral("history.kvr")), historyBytes(plays));
    r = run(kHistory, args, m_folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> lines = veltra::test::readAll(out).split('\n');
    ASSERT_EQ(lines.size(), 3 + 4 + 1);
    const char* const ends[] = {"0  -18.3\r", "1   -inf\r", "2      -\r", "2      -\r"};
    for (int i = 0; i < 4; ++i) {
        // Each line is the ordinary row, then the loudness field, then the '\r' that the split on
        // '\n' leaves behind.
        EXPECT_EQ(lines[3 + i].size(), kRowLineLength + kRowLoudness.width + 1);
        EXPECT_TRUE(lines[3 + i].endsWith(ends[i])) << lines[3 + i].toStdString();
    }
}

TEST_F(Script, ExportToTheRememberedFolderUnderItsDateName) {
    // A usable removable medium would be chosen ahead of the remembered folder, so the test cannot
    // run on such a machine.
    for (const Volume& v : mountedVolumes())
        if (v.removable && v.ready && !v.readOnly) GTEST_SKIP() << "a removable medium is mounted here";
    Outcome r = run(kHistory, {QStringLiteral("--export"), QStringLiteral("2024-03-05")}, m_folder.path());
    // With no medium and nothing remembered, the run fails with exit code 1 and points at --out.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--out"))) << r.err.toStdString();

    rememberExportFolder(m_folder.file(QStringLiteral("radio.ini")), m_folder.path());
    r = run(kHistory, {QStringLiteral("--export"), QStringLiteral("2024-03-05")}, m_folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The file name follows the dd.MM.yyyy format from radio.ini, and the path written is printed
    // on standard output.
    EXPECT_EQ(r.out.trimmed(), m_folder.file(QStringLiteral("05.03.2024.txt")));
    EXPECT_TRUE(QFile::exists(m_folder.file(QStringLiteral("05.03.2024.txt"))));

    // A file of that name that is no export file stays as it is.
    veltra::test::writeAll(m_folder.file(QStringLiteral("05.03.2024.txt")), "my notes\n");
    r = run(kHistory, {QStringLiteral("--export"), QStringLiteral("2024-03-05")}, m_folder.path());
    // An existing file that does not look like an export is refused with exit code 2 and left as
    // it was.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is not an export file"))) << r.err.toStdString();
    EXPECT_EQ(veltra::test::readAll(m_folder.file(QStringLiteral("05.03.2024.txt"))),
              QByteArray("my notes\n"));
}

TEST_F(Script, PdfOfADate) {
    const QString pdf = m_folder.file(QStringLiteral("r.pdf"));
    Outcome r = run(kHistory,
                    {QStringLiteral("--pdf"), QStringLiteral("2024-03-05"), QStringLiteral("--kinds"),
                     QStringLiteral("0,1,2"), QStringLiteral("--out"), pdf},
                    m_folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pdfInfo(pdf), std::make_pair(2, kA4));

    // Nothing was played on 6 March, so the run fails with exit code 1 instead of writing an empty
    // PDF.
    r = run(kHistory, {QStringLiteral("--pdf"), QStringLiteral("2024-03-06"), QStringLiteral("--out"), pdf},
            m_folder.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing to print"))) << r.err.toStdString();
}

TEST_F(Script, BadArgumentsExitWithAMessage) {
    // In turn: a date not in yyyy-MM-dd form, --pdf with no --out, the out-of-range kind 4, and an
    // unknown option.
    const QStringList bad[] = {{QStringLiteral("--export"), QStringLiteral("5/3/2024")},
                               {QStringLiteral("--pdf"), QStringLiteral("2024-03-05")},
                               {QStringLiteral("--export"), QStringLiteral("2024-03-05"),
                                QStringLiteral("--kinds"), QStringLiteral("4")},
                               {QStringLiteral("--bogus")}};
    for (const QStringList& args : bad) {
        const Outcome r = run(kHistory, args, m_folder.path());
        EXPECT_EQ(r.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("history: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage:")));
    }
}

// Every file under a folder with its bytes (FIFOs, sockets and devices are not read).
static QMap<QString, QByteArray> contents(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files[f] = veltra::test::readAll(f);
    }
    return files;
}

TEST_F(Script, OutputsNeverReplaceAFileTheyMustNotAndOptionsTakeValues) {
    // Files inside data/ and db/ of the installation, which no output may replace.
    veltra::test::writeAll(m_folder.file(QStringLiteral("data/5S3S2024.mus")), QByteArray(344, 'm'));
    veltra::test::writeAll(m_folder.file(QStringLiteral("db/library.sqlite")), "SQLite format 3");
    TempFolder out;
    const QString notes = out.file(QStringLiteral("notes.txt"));
    veltra::test::writeAll(notes, "my notes\r\n\r\n\r\n");
    const QString history = m_folder.file(QStringLiteral("history.kvr"));
    const QString symlink = out.file(QStringLiteral("link.txt")),
                  hardlink = out.file(QStringLiteral("hard.pdf"));
    // A symbolic link and a hard link to history.kvr, made with the POSIX calls directly.
    ASSERT_EQ(::symlink(QFile::encodeName(history).constData(), QFile::encodeName(symlink).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(history).constData(), QFile::encodeName(hardlink).constData()), 0);
    const QString fifo = out.file(QStringLiteral("fifo.pdf"));
    veltra::test::makeFifo(fifo);

    const auto L = [](std::initializer_list<QString> l) { return QStringList(l); };
    struct Case {
        QStringList args;
        const char* message;
    };
    // Relative paths are taken from the installation folder, the working directory.
    // "./db/../radio.ini" still names radio.ini, the symbolic link is followed, and the hard link
    // is found to be the same file. Files that exist but do not match the output kind are refused.
    // The FIFO is not opened to wait, and a missing folder is not created.
    const Case cases[] = {
        {L({"--export", "2024-03-05", "--out", "history.kvr"}), "history.kvr of the installation"},
        {L({"--pdf", "2024-03-05", "--out", "history.kvr"}), "history.kvr of the installation"},
        {L({"--export", "2024-03-05", "--out", "./db/../radio.ini"}), "radio.ini of the installation"},
        {L({"--export", "2024-03-05", "--out", symlink}), "history.kvr of the installation"},
        {L({"--pdf", "2024-03-05", "--out", hardlink}), "same file as history.kvr"},
        {L({"--export", "2024-03-05", "--out", "data/5S3S2024.mus"}), "folder data/"},
        {L({"--pdf", "2024-03-05", "--out", "db/library.sqlite"}), "folder db/"},
        {L({"--export", "2024-03-05", "--out", "logo"}), "logo.tmp of the installation"},
        {L({"--export", "2024-03-05", "--out", notes}), "is not an export file"},
        {L({"--pdf", "2024-03-05", "--out", notes}), "is not a PDF"},
        {L({"--pdf", "2024-03-05", "--out", fifo}), "not a regular file"},
        {L({"--export", "2024-03-05", "--out", "missing/today.txt"}), "does not exist"},
        {L({"--screenshot", "radio.ini"}), "radio.ini of the installation"},
        {L({"--screenshot", notes}), "is not a picture"},
    };
    const auto before = contents(m_folder.path()), outBefore = contents(out.path());
    veltra::test::NoWaitGuard guard({fifo}, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome r = run(kHistory, c.args, m_folder.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("history: ")) &&
                    r.err.contains(QString::fromUtf8(c.message)))
            << r.err.toStdString();
        // The refusal is a single line of standard error.
        EXPECT_EQ(r.err.count(u'\n'), 1) << "one line";
    }
    EXPECT_FALSE(guard.finish()) << "a run waited on the FIFO";
    // No refused run may have changed, added or removed any file in either folder.
    EXPECT_EQ(contents(m_folder.path()), before) << "a refused run wrote into the installation";
    EXPECT_EQ(contents(out.path()), outBefore);
    // The missing folder named by --out must not have been created.
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("missing"))));
}
