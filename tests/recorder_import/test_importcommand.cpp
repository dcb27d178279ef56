// `recorder --import FOLDER`: the summary, the reasons of skipped files, the exit codes, and a disk that
// fills up during the run.
#include "common/library.h"
#include "recorder/import/importcommand.h"
#include "recorder_import/importfixture.h"

#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

// Holds the exit code and the text written to each of the two streams, so a test can look for the
// summary in out and for usage, progress and error text in err.
struct CommandRun {
    int code = 0;
    QString out, err;
};

// Runs the command in this process with two QTextStreams writing into the CommandRun's own
// strings, so the test sees exactly what a terminal would be shown.
CommandRun runImport(const QString& installation, const QStringList& args) {
    CommandRun r;
    QTextStream out(&r.out), err(&r.err);
    r.code = runImportCommand(args, installation, out, err);
    return r;
}

// Each test gets a fresh installation folder whose library knows two kinds, Laiko then Rock; that
// order is checked later, where a file with no --kind and no tag comment gets Laiko, and where the
// error message lists the kinds.
class ImportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test here needs MP3 input, and mp3Bytes() comes back empty when it cannot make
        // any, so the test is skipped rather than failed.
        if (test::mp3Bytes().isEmpty()) GTEST_SKIP() << "lame is not installed";
        // The database is local to SetUp, so it goes out of scope before any test opens the same
        // folder again through the command.
        LibraryDatabase library(dir.path());
        library.addKind(QStringLiteral("Laiko"));
        library.addKind(QStringLiteral("Rock"));
    }
    QString music(const QString& name) const { return dir.file(QStringLiteral("music/") + name); }
    TempFolder dir;
};

// Seven files are written, but the first run is not recursive, so sub/deeper.mp3 is not counted
// and the total is 6: Alexiou, tagged and Band_Song import, while cover.txt, cut.wav and
// broken.mp3 are skipped.
TEST_F(ImportCommand, SummaryWithImportedSkippedAndAlreadyKnownFiles) {
    test::writeAll(music(QStringLiteral("Alexiou - Dinata.mp3")), test::mp3Bytes());
    test::writeAll(music(QStringLiteral("tagged.mp3")),
                   test::mp3Bytes() + test::id3v1(test::greek(QStringLiteral("Ξημερώνει")),
                                                  test::greek(QStringLiteral("Νταλάρας")), "", "1987",
                                                  "Rebetiko"));
    test::writeAll(music(QStringLiteral("Band_Song.wav")), test::wavBytes(300));
    test::writeAll(music(QStringLiteral("cover.txt")), "no audio");
    // Only the first 30 bytes of a valid WAV, so the file is cut short and is skipped.
    test::writeAll(music(QStringLiteral("cut.wav")), test::wavBytes(300).left(30));
    // The year field holds "19x7", which is not a number, so the whole tag counts as broken and
    // the file is refused rather than imported without a year.
    test::writeAll(music(QStringLiteral("broken.mp3")), test::mp3Bytes() + test::id3v1("T", "A", "", "19x7"));
    test::writeAll(music(QStringLiteral("sub/deeper.mp3")), test::mp3Bytes());

    const CommandRun first =
        runImport(dir.path(), {QStringLiteral("--import"), dir.file(QStringLiteral("music")),
                               QStringLiteral("--kind"), QStringLiteral("Rock")});
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Imported 3 of 6 files"))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Already in the library by file name: 0")));
    EXPECT_TRUE(first.out.contains(QStringLiteral("Skipped: 3")));
    // Each skipped file is reported by its full path followed by ": " and then its reason.
    for (const char* name : {"cover.txt", "cut.wav", "broken.mp3"}) {
        const qsizetype at = first.out.indexOf(music(QString::fromLatin1(name)) + QStringLiteral(": "));
        EXPECT_GE(at, 0) << name;
    }
    EXPECT_TRUE(
        first.out.contains(QStringLiteral("broken.mp3: a broken ID3v1 tag: the tag's year \"19x7\"")));
    EXPECT_TRUE(first.out.contains(QStringLiteral("cover.txt: not an audio file that can be played")));
    EXPECT_TRUE(first.err.contains(QStringLiteral("Importing 6 files")));

    // Rows come back ordered by Filename, and the folder prefix is the same for all three, so the
    // order is set by the names: "Alexiou…", then "Band_Song.wav" (title "Song", taken from the
    // part after the underscore), then "tagged.mp3".
    LibraryDatabase library(dir.path());
    const auto rows = library.allRows(QStringLiteral("Filename"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Filename, music(QStringLiteral("Alexiou - Dinata.mp3")));
    EXPECT_EQ(rows[0].Artist, QStringLiteral("Alexiou"));
    EXPECT_EQ(rows[0].Kind, QStringLiteral("Rock")); // no comment: the kind asked for
    EXPECT_EQ(rows[1].Title, QStringLiteral("Song"));
    EXPECT_EQ(rows[2].Title, QStringLiteral("Ξημερώνει"));
    EXPECT_EQ(rows[2].Kind, QStringLiteral("Rebetiko")); // the tag's comment
    EXPECT_EQ(rows[2].Year, 1987);

    // again, with the sub-folder: the three known files are recognised by name, the new one imported
    const CommandRun second =
        runImport(dir.path(), {QStringLiteral("--import"), dir.file(QStringLiteral("music")),
                               QStringLiteral("--recursive")});
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(second.out.contains(QStringLiteral("Imported 1 of 7 files"))) << second.out.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("Already in the library by file name: 3")));
    EXPECT_EQ(library.rowCount(), 4);
    for (const LibraryRow& r : library.allRows(QStringLiteral("Filename")))
        if (r.Filename == music(QStringLiteral("sub/deeper.mp3"))) {
            EXPECT_EQ(r.Kind, QStringLiteral("Laiko")); // no --kind, no comment: the first kind
        }
}

// Every file of the folder is accounted for: a name the programs' code page cannot hold and a name that
// is not UTF-8 are refused with the reason and counted, the recorder's own undo copies and working files
// are never imported, and no control character of a name reaches a title or the terminal (a tag that
// holds one is refused as broken).
TEST_F(ImportCommand, EveryFileIsAccountedFor) {
    // The same valid WAV content is used for almost every name, so the only thing that decides
    // whether a file is taken is its name.
    const QByteArray wav = test::wavBytes(300);
    // Each case pairs the raw bytes of a name with a piece of the reason the summary must give for
    // it, or with nullptr when the file must be imported.
    const struct {
        QByteArray name; // as the file system holds it
        QByteArray bytes;
        const char* skippedBecause; // nullptr: imported
    } files[] = {
        {QStringLiteral("Müller café.wav").toUtf8(), wav, "outside the station's code page"},
        {QStringLiteral("\U0001F3B5 song.wav").toUtf8(), wav, "outside the station's code page"},
        {QStringLiteral("Ξημερώνει.wav").toUtf8(), wav, nullptr},
        {QByteArray("bad\xff name.wav"), wav, "not valid UTF-8"},
        {QByteArray("song.wav~"), wav, "undo copy"},
        {QByteArray("converted.~"), wav, "working file"},
        {QByteArray("final.~"), wav, "working file"},
        {QByteArray("recording.~"), wav, "working file"},
        {QByteArray("Line\nBreak.wav"), wav, nullptr},
        {QByteArray("Esc\x1b[31mName.wav"), wav, nullptr},
        {QByteArray("tagged.mp3"), test::mp3Bytes() + test::id3v1("Bad\x1b[31mTitle", "Art\nist"),
         "control character"},
    };
    // The names are joined as raw bytes and written with fopen because a QString path cannot carry
    // the \xff byte, which is not valid UTF-8, through to the file system unchanged.
    const QByteArray folder = QFile::encodeName(dir.file(QStringLiteral("music")));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("music"))));
    for (const auto& f : files) {
        FILE* out = std::fopen((folder + '/' + f.name).constData(), "wb");
        ASSERT_NE(out, nullptr) << f.name.toStdString();
        std::fwrite(f.bytes.constData(), 1, size_t(f.bytes.size()), out);
        std::fclose(out);
    }
    const CommandRun r = runImport(dir.path(), {QStringLiteral("--import"), dir.file(QStringLiteral("music"))});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Of the 11 files, only Ξημερώνει.wav and the two names holding a newline or an escape
    // character are imported; the other 8 are skipped.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Imported 3 of 11 files"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Skipped: 8"))) << r.out.toStdString();
    for (const auto& f : files) {
        if (!f.skippedBecause) continue;
        SCOPED_TRACE(f.name.toStdString());
        QString shown = QString::fromUtf8(f.name);
        // Decoding the invalid byte would give a replacement character, so the expected text is
        // the escaped form the summary prints, written out by hand.
        if (f.name.contains('\xff')) shown = QStringLiteral("bad\\xff name.wav");
        const qsizetype at = r.out.indexOf(shown + QStringLiteral(": "));
        ASSERT_GE(at, 0) << r.out.toStdString();
        // The reason must appear on the same output line as the name, so the search is limited to
        // the text between the name and the next newline.
        EXPECT_TRUE(r.out.mid(at, r.out.indexOf(u'\n', at) - at).contains(QLatin1String(f.skippedBecause)))
            << r.out.toStdString();
    }
    EXPECT_FALSE((r.out + r.err).contains(QChar(0x1b))) << "no escape sequence reaches the terminal";

    LibraryDatabase library(dir.path());
    const auto rows = library.allRows(QStringLiteral("Filename"));
    ASSERT_EQ(rows.size(), 3u);
    QStringList titles;
    // No text field of any row may keep a control character, whether it came from the file name or
    // from a tag.
    for (const LibraryRow& row : rows) {
        titles << row.Title;
        for (const QString& text : {row.Title, row.Artist, row.Kind, row.Diskos})
            for (const QChar c : text)
                EXPECT_NE(c.category(), QChar::Other_Control) << row.Filename.toStdString();
    }
    titles.sort();
    // The newline and the escape character in the names each become a single space, and the rest
    // of each name is kept: "Line\nBreak" becomes "Line Break".
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Esc [31mName"), QStringLiteral("Line Break"),
                                   QStringLiteral("Ξημερώνει")}));

    // A pseudo file system of the kernel holds no audio.
    const CommandRun proc = runImport(dir.path(), {QStringLiteral("--import"), QStringLiteral("/proc")});
    EXPECT_EQ(proc.code, 2);
    EXPECT_TRUE(proc.err.contains(QStringLiteral("kernel's own"))) << proc.err.toStdString();
    EXPECT_EQ(library.rowCount(), 3);
    ::unlink((folder + "/bad\xff name.wav").constData()); // a name the folder's removal cannot give
}

TEST_F(ImportCommand, ExitCodes) {
    // The music folder holds only a text file and "empty" holds nothing; both end in exit code 1.
    // "one" holds a single MP3.
    test::writeAll(music(QStringLiteral("notes.txt")), "no audio");
    QDir().mkpath(dir.file(QStringLiteral("empty")));
    test::writeAll(dir.file(QStringLiteral("one/a.mp3")), test::mp3Bytes());
    // The cases run in order against the same library, so the case that passes "recorder" as the
    // first argument imports a.mp3, and the last case then finds it already known and still exits
    // 0.
    const struct {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{}, 2, "usage: recorder --import FOLDER"},
        {{QStringLiteral("--import")}, 2, "usage"},
        {{QStringLiteral("--import"), dir.file(QStringLiteral("nowhere"))}, 2, "is no folder"},
        {{QStringLiteral("--import"), dir.file(QStringLiteral("one")), QStringLiteral("--colour")},
         2,
         "unknown argument"},
        {{QStringLiteral("--import"), dir.file(QStringLiteral("one")), QStringLiteral("--kind"),
          QStringLiteral("Jazz")},
         2,
         "the kind \"Jazz\" is not in the list of kinds (Laiko, Rock)"},
        {{QStringLiteral("--import"), dir.file(QStringLiteral("music"))}, 1, "nothing could be imported"},
        {{QStringLiteral("--import"), dir.file(QStringLiteral("empty"))}, 1, "nothing could be imported"},
        {{QStringLiteral("recorder"), QStringLiteral("--import"), dir.file(QStringLiteral("one"))}, 0, ""},
        {{QStringLiteral("--import"), dir.file(QStringLiteral("one"))}, 0, ""}, // all known already
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandRun r = runImport(dir.path(), c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // An empty expected text is found in any error output, so those cases check only the exit
        // code.
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
    }
    // Only a.mp3 was ever imported, by the one case with exit code 0 that found it new.
    EXPECT_EQ(LibraryDatabase(dir.path()).rowCount(), 1);
}

TEST_F(ImportCommand, AFullDiskStopsCleanlyWithNoHalfRow) {
    // Names are zero-padded to three digits (7 gives "Artist 007 - Title 007.wav"), so their order
    // by name matches the order of i.
    for (int i = 0; i < 400; ++i)
        test::writeAll(music(QStringLiteral("Artist %1 - Title %1.wav").arg(i, 3, 10, QLatin1Char('0'))),
                       test::wavBytes(20));
    qint64 used = 0;
    for (const QFileInfo& f : QDir(dir.file(QStringLiteral("db"))).entryInfoList(QDir::Files))
        used = std::max(used, f.size());
    // The import runs in a separate helper executable with the limit in its environment, so the
    // limit is applied there and not to this test process.
    QProcess helper;
    helper.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTRA_TEST_FILE_LIMIT"), QString::number(used + 64 * 1024));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(VELTRA_IMPORT_HELPER),
                 {QStringLiteral("--import"), dir.file(QStringLiteral("music"))});
    ASSERT_TRUE(helper.waitForFinished(120000));
    const QString out = QString::fromUtf8(helper.readAllStandardOutput());
    const QString err = QString::fromUtf8(helper.readAllStandardError());
    // Exit code 3 marks a run that was stopped, as opposed to 1 (nothing imported) and 2 (bad
    // arguments).
    EXPECT_EQ(helper.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("the import stopped at"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("no row was half written")));

    // the library opens, and holds exactly the rows the summary counts, each one whole
    LibraryDatabase library(dir.path());
    const auto rows = library.allRows(QStringLiteral("Filename"));
    EXPECT_TRUE(out.contains(QStringLiteral("Imported %1 of 400 files").arg(rows.size())))
        << out.toStdString();
    EXPECT_LT(rows.size(), 400u);
    for (const LibraryRow& r : rows) {
        EXPECT_TRUE(QFileInfo::exists(r.Filename));
        EXPECT_FALSE(r.Title.isEmpty());
        EXPECT_GT(r.End, 0);
    }

    // with room again, the run goes on where it stopped
    const CommandRun again =
        runImport(dir.path(), {QStringLiteral("--import"), dir.file(QStringLiteral("music"))});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(library.rowCount(), 400);
}

} // namespace
