// The import core: the splitting rules of a file's name or tag title, ID3v1 tags in MP3 and WAV files
// read in the station's code page, broken tags, and the insertion of chosen files into library rows.
#include "audio/decoder.h"
#include "common/ini.h"
#include "recorder/import/extractor.h"
#include "recorder/import/importcore.h"
#include "recorder/import/mpeglength.h"
#include "recorder_import/importfixture.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

struct SplitCase {
    const char* text;
    const char* artist;
    const char* title;
};

const SplitCase kSplits[] = {
    {"Dalaras - Ta Paidia.mp3", "Dalaras", "Ta Paidia"},   // artist, " - ", title and extension
    {"Dalaras_Ta Paidia.wav", "Dalaras", "Ta Paidia"},     // the title starts right after "_"
    {"Ta Paidia.mp3", "", "Ta Paidia"},                    // no separator: the name without extension
    {"A - B - C.mp3", "A - B", "C"},                       // several separators: the last one
    {"my_band - my song.mp3", "my_band", "my song"},       // " - " after "_": the later one parts
    {"A - B_C.wav", "A - B", "C"},                         // "_" after " - "
    {"_intro.wav", "", "_intro"},                          // a separator at the first character
    {"Νταλάρας - Τα παιδιά.mp3", "Νταλάρας", "Τα παιδιά"}, // Greek, the case as on disk
    {"Mr. Smith", "", "Mr"},                               // a tag title without artist: cut at the last "."
    {".hidden", "", ".hidden"},                            // a "." at the first character stays
    {"Artist - A title that is much longer than thirty characters.mp3", "Artist",
     "A title that is much longer th"}, // the title cut to 30 after the split
};

TEST(SplitTitle, Rules) {
    for (const SplitCase& c : kSplits) {
        const TitleSplit got = splitTitle(QString::fromUtf8(c.text));
        EXPECT_EQ(got.artist, QString::fromUtf8(c.artist)) << c.text;
        EXPECT_EQ(got.title, QString::fromUtf8(c.title)) << c.text;
    }
}

enum class Kind { Mp3, Wav, WavTagInsideData };

struct TagCase {
    const char* name;
    Kind kind;
    QByteArray trailer; // appended to the audio (or laid over its last bytes for WavTagInsideData)
    const char* codePage;
    TagReading::State state;
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    const char* comment;
    const char* problem; // a part of the reason for a broken tag
};

QString writeAudio(const TempFolder& dir, const TagCase& c) {
    QByteArray bytes;
    if (c.kind == Kind::Mp3) {
        bytes = test::mp3Bytes() + c.trailer;
    } else {
        bytes = test::wavBytes(500);
        if (c.kind == Kind::Wav)
            bytes += c.trailer;
        else
            bytes.replace(bytes.size() - 128, 128, c.trailer);
    }
    const QString path = dir.file(QString::fromLatin1(c.name));
    test::writeAll(path, bytes);
    return path;
}

TEST(Id3v1, TagsOfMp3AndWavInTheStationsCodePage) {
    if (test::mp3Bytes().isEmpty()) GTEST_SKIP() << "lame is not installed";
    using S = TagReading::State;
    const QByteArray greekTitle = test::greek(QStringLiteral("Ξημερώνει"));
    const QByteArray greekArtist = test::greek(QStringLiteral("Νταλάρας"));
    QByteArray cyrillic;
    for (unsigned char b : {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2})
        cyrillic.append(char(b)); // "Привет" in 1251
    QByteArray withControl("Bad\x07title");
    QByteArray undefined("Title ");
    undefined.append(char(0xAA)); // undefined in Windows-1253

    const TagCase cases[] = {
        {"greek.mp3", Kind::Mp3, test::id3v1(greekTitle, greekArtist, "Album", "1987", "Laiko"),
         "windows-1253", S::Tag, "Ξημερώνει", "Νταλάρας", "Album", "1987", "Laiko", ""},
        {"cyrillic.mp3", Kind::Mp3, test::id3v1(cyrillic, "Artist"), "windows-1251", S::Tag, "Привет",
         "Artist", "", "", "", ""},
        {"padded.mp3", Kind::Mp3, test::id3v1("Title   ", "Artist  ", "", "    ", "Pop"), "windows-1253",
         S::Tag, "Title", "Artist", "", "", "Pop", ""},
        {"plain.mp3", Kind::Mp3, {}, "windows-1253", S::None, "", "", "", "", "", ""},
        {"greek.wav", Kind::Wav, test::id3v1(greekTitle, greekArtist, "", "2001"), "windows-1253", S::Tag,
         "Ξημερώνει", "Νταλάρας", "", "2001", "", ""},
        {"inside.wav", Kind::WavTagInsideData, test::id3v1("Samples", "Not a tag"), "windows-1253", S::None,
         "", "", "", "", "", ""},
        {"plain.wav", Kind::Wav, {}, "windows-1253", S::None, "", "", "", "", "", ""},
        {"year.mp3", Kind::Mp3, test::id3v1("T", "A", "", "19x7"), "windows-1253", S::Broken, "", "", "", "",
         "", "year"},
        {"control.wav", Kind::Wav, test::id3v1(withControl, "A"), "windows-1253", S::Broken, "", "", "", "",
         "", "control character"},
        {"undefined.mp3", Kind::Mp3, test::id3v1(undefined, "A"), "windows-1253", S::Broken, "", "", "", "",
         "", "0xaa"},
    };
    TempFolder dir;
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeAudio(dir, c);
        const auto page = TagCodePage::named(QString::fromLatin1(c.codePage));
        ASSERT_TRUE(page);
        const FileReading reading = readAudioFile(path, *page);
        EXPECT_EQ(reading.tag.state, c.state);
        EXPECT_GT(reading.lengthMs, 0);
        if (c.state == S::Broken) {
            EXPECT_FALSE(reading.usable);
            EXPECT_TRUE(reading.reason.contains(QString::fromLatin1(c.problem)))
                << reading.reason.toStdString();
            continue;
        }
        EXPECT_TRUE(reading.usable) << reading.reason.toStdString();
        EXPECT_EQ(reading.tag.tag.title, QString::fromUtf8(c.title));
        EXPECT_EQ(reading.tag.tag.artist, QString::fromUtf8(c.artist));
        EXPECT_EQ(reading.tag.tag.album, QString::fromUtf8(c.album));
        EXPECT_EQ(reading.tag.tag.year, QString::fromUtf8(c.year));
        EXPECT_EQ(reading.tag.tag.comment, QString::fromUtf8(c.comment));
    }
}

TEST(Id3v1, CodePageSetting) {
    TempFolder dir;
    const QString ini = dir.file(QStringLiteral("radio.ini"));
    EXPECT_EQ(tagCodePageSetting(ini).name(), QStringLiteral("windows-1253")); // no file
    struct {
        const char* value;
        const char* name;
        bool problem;
    } cases[] = {{"windows-1251", "windows-1251", false},
                 {"ISO-8859-7", "ISO-8859-7", false},
                 {"UTF-8", "windows-1253", true}, // not single-byte
                 {"no-such-page", "windows-1253", true}};
    for (const auto& c : cases) {
        IniFile(ini).writeString(QStringLiteral("General Settings"), QStringLiteral("tag code page"),
                                 QString::fromLatin1(c.value));
        QString problem;
        EXPECT_EQ(tagCodePageSetting(ini, &problem).name(), QString::fromLatin1(c.name)) << c.value;
        EXPECT_EQ(!problem.isEmpty(), c.problem) << c.value;
    }
    // ISO-8859-7 and Windows-1253 differ at 0xA2: "Ά" in one, "Ά" at 0xB6 in the other
    EXPECT_EQ(TagCodePage::named(QStringLiteral("ISO-8859-7"))->character(0xB6), QChar(0x0386));
    EXPECT_EQ(TagCodePage::greek().character(0xA2), QChar(0x0386));
}

// --- insertion into library rows ---

class Insertion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test::mp3Bytes().isEmpty()) GTEST_SKIP() << "lame is not installed";
        library = std::make_unique<LibraryDatabase>(dir.path());
        context.fallbackKind = QStringLiteral("Laiko");
        context.currentYear = 2026;
    }
    QString mp3(const QString& name, const QByteArray& tag) {
        const QString path = dir.file(QStringLiteral("music/") + name);
        test::writeAll(path, test::mp3Bytes() + tag);
        return path;
    }
    QString junk(const QString& name) {
        const QString path = dir.file(QStringLiteral("music/") + name);
        test::writeAll(path, "this is no audio at all");
        return path;
    }
    LibraryRow newRow() { // as New leaves it: kind and year set, no title
        LibraryRow r;
        r.Kind = QStringLiteral("Entexno");
        r.Year = 2026;
        r.Aa = library->append(r);
        return r;
    }
    TempFolder dir;
    std::unique_ptr<LibraryDatabase> library;
    ImportContext context;
};

TEST_F(Insertion, ThreeFilesAfterNewFillTheNewTrackAndTwoAppendedOnes) {
    const QStringList files = {
        mp3(QStringLiteral("Haris Alexiou - Dinata.mp3"), {}),
        mp3(QStringLiteral("b.mp3"), test::id3v1("Mr. Blue", "Band", "Disc", "1999", "")),
        mp3(QStringLiteral("Greek_Song.MP3"), {})};
    const LibraryRow current = newRow();
    const LinkResult result = linkFiles(*library, current, true, files, context);
    ASSERT_EQ(result.keys.size(), 3);
    EXPECT_EQ(result.keys[0], current.Aa);
    const auto rows = library->allRows(QStringLiteral("Filename"));
    ASSERT_EQ(rows.size(), 3u);
    const auto first = library->row(result.keys[0]);
    EXPECT_EQ(first->Filename, files[0]); // the name as it is on disk
    EXPECT_EQ(first->Artist, QStringLiteral("Haris Alexiou"));
    EXPECT_EQ(first->Title, QStringLiteral("Dinata"));
    EXPECT_EQ(first->Kind, QStringLiteral("Laiko")); // no tag: the remembered kind
    EXPECT_EQ(first->Start, 0);
    EXPECT_GT(first->End, 900);
    const auto second = library->row(result.keys[1]);
    EXPECT_EQ(second->Title, QStringLiteral("Mr. Blue")); // a tag with an artist: its title as it is
    EXPECT_EQ(second->Artist, QStringLiteral("Band"));
    EXPECT_EQ(second->Diskos, QStringLiteral("Disc"));
    EXPECT_EQ(second->Year, 1999);
    const auto third = library->row(result.keys[2]);
    EXPECT_EQ(third->Artist, QStringLiteral("Greek"));
    EXPECT_EQ(third->Title, QStringLiteral("Song"));
    EXPECT_EQ(third->Year, 2026);
}

TEST_F(Insertion, SeveralFilesOnAnExistingTrackLinkOnlyTheFirstAndKeepItsTexts) {
    LibraryRow existing;
    existing.Title = QStringLiteral("Kept");
    existing.Kind = QStringLiteral("Pop");
    existing.Year = 1990;
    existing.Aa = library->append(existing);
    const QStringList files = {mp3(QStringLiteral("x - y.mp3"), {}), mp3(QStringLiteral("z.mp3"), {})};
    const LinkResult result = linkFiles(*library, existing, false, files, context);
    EXPECT_EQ(result.keys, QList<qint32>{existing.Aa});
    EXPECT_EQ(library->rowCount(), 1);
    const auto row = library->row(existing.Aa);
    EXPECT_EQ(row->Title, QStringLiteral("Kept"));
    EXPECT_EQ(row->Filename, files[0]);
}

TEST_F(Insertion, AnUnplayableFileIsPassedOverAndABrokenTagStops) {
    const QStringList files = {junk(QStringLiteral("notes.mp3")), mp3(QStringLiteral("a - one.mp3"), {}),
                               mp3(QStringLiteral("two.mp3"), test::id3v1("T", "A", "", "19x7")),
                               mp3(QStringLiteral("b - three.mp3"), {})};
    const LibraryRow current = newRow();
    const LinkResult result = linkFiles(*library, current, true, files, context);
    EXPECT_TRUE(result.stopped);
    ASSERT_EQ(result.skipped.size(), 2);
    EXPECT_EQ(result.skipped[0].path, files[0]);
    EXPECT_EQ(result.skipped[1].path, files[2]);
    EXPECT_TRUE(result.skipped[1].reason.contains(QStringLiteral("broken")));
    // the new track took the first playable file; nothing after the bad one was linked
    EXPECT_EQ(result.keys, QList<qint32>{current.Aa});
    EXPECT_EQ(library->row(current.Aa)->Title, QStringLiteral("one"));
    EXPECT_EQ(library->rowCount(), 1);
}

// --- the external CD extractor ---

TEST_F(Insertion, ExtractionIsStartedWithoutAShellAndItsFileTakenIntoTheRow) {
    // a program whose arguments a shell would have run: "$(...)" must reach it as plain text
    const QString folder = dir.file(QStringLiteral("ripper"));
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/rip.sh");
    test::writeAll(program, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/argument.txt\"\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    const QString setting = QStringLiteral("\"%1\" \"$(touch %2/pwned)\"").arg(program, folder);
    QString error;
    ASSERT_TRUE(startExtractor(setting, &error)) << error.toStdString();
    const QString argument = folder + QStringLiteral("/argument.txt");
    for (int i = 0; i < 200 && !QFile::exists(argument); ++i)
        QThread::msleep(10);
    EXPECT_EQ(test::readAll(argument), QStringLiteral("$(touch %1/pwned)").arg(folder).toUtf8());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));

    // nothing extracted yet: the row is unchanged
    LibraryRow row = newRow();
    row.Title = QStringLiteral("Track 1");
    library->update(row);
    const QString target = dir.file(QStringLiteral("recordings/_Laiko/1.wav"));
    auto created = [&] { return target; };
    EXPECT_EQ(takeExtraction(*library, row, setting, created).state, ExtractionResult::State::NoFile);

    test::writeAll(folder + QStringLiteral("/Track01.mp3"), test::mp3Bytes());
    const ExtractionResult taken = takeExtraction(*library, row, setting, created);
    ASSERT_EQ(taken.state, ExtractionResult::State::Taken) << taken.reason.toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Track01.mp3")));
    EXPECT_EQ(test::readAll(target), test::mp3Bytes()); // an MPEG file under a ".wav" name
    const auto stored = library->row(row.Aa);
    EXPECT_EQ(stored->Filename, target);
    EXPECT_EQ(stored->Title, QStringLiteral("Track 1"));
    EXPECT_GT(stored->End, 900);
}

} // namespace

namespace {

// The length read from an MPEG file's Info header is the decoder's own (its scan of every frame), for
// the layouts of the header (MPEG 1 and 2, stereo and mono); a file without the header is scanned.
TEST(MpegLength, TheHeadersLengthIsTheDecodersLength) {
    if (test::mp3Bytes().isEmpty()) GTEST_SKIP() << "lame is not installed";
    TempFolder dir;
    const QString wav = dir.file(QStringLiteral("src.wav"));
    test::writeAll(wav, test::wavBytes(1700));
    const struct {
        const char* name;
        QStringList options;
        bool header;
    } cases[] = {
        {"mpeg1-stereo.mp3",
         {QStringLiteral("--resample"), QStringLiteral("44.1"), QStringLiteral("-m"), QStringLiteral("j")},
         true},
        {"mpeg1-mono.mp3",
         {QStringLiteral("--resample"), QStringLiteral("48"), QStringLiteral("-m"), QStringLiteral("m")},
         true},
        {"mpeg2-mono.mp3",
         {QStringLiteral("--resample"), QStringLiteral("22.05"), QStringLiteral("-m"), QStringLiteral("m"),
          QStringLiteral("-b"), QStringLiteral("64")},
         true},
        {"mpeg2-stereo.mp3",
         {QStringLiteral("--resample"), QStringLiteral("16"), QStringLiteral("-m"), QStringLiteral("s"),
          QStringLiteral("-b"), QStringLiteral("64")},
         true},
        {"mpeg25-mono.mp3",
         {QStringLiteral("--resample"), QStringLiteral("8"), QStringLiteral("-m"), QStringLiteral("m"),
          QStringLiteral("-b"), QStringLiteral("32")},
         true},
        // frames too small to hold the header: lame writes none
        {"small-frames.mp3",
         {QStringLiteral("--resample"), QStringLiteral("22.05"), QStringLiteral("-m"), QStringLiteral("m")},
         false},
        {"vbr.mp3", {QStringLiteral("-V"), QStringLiteral("4")}, true},
        {"no-header.mp3", {QStringLiteral("-t")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mp3 = dir.file(QString::fromLatin1(c.name));
        ASSERT_EQ(QProcess::execute(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} +
                                                                c.options + QStringList{wav, mp3}),
                  0);
        audio::AudioFile file;
        std::string why;
        ASSERT_TRUE(file.open(QFile::encodeName(mp3).toStdString(), why));
        const audio::Content content = audio::sniffContent(file);
        const auto header = mpegLengthFromHeader(file, content);
        const audio::FileInfo scanned = audio::probeFile(QFile::encodeName(mp3).toStdString());
        ASSERT_TRUE(scanned.usable());
        EXPECT_EQ(header.has_value(), c.header);
        if (header) {
            EXPECT_EQ(header->frames, scanned.frames);
            EXPECT_EQ(header->sampleRate, scanned.sampleRate);
        }
        EXPECT_EQ(readAudioFile(mp3, TagCodePage::greek()).lengthMs, scanned.lengthMs());
    }
}

// A header that does not agree with the file is not believed: a VBR file cut to a third after lame wrote
// its header, and headers whose frame count or stream size is damaged, get the length of the audio there
// is (the decoder's scan), not the header's promise.
TEST(MpegLength, AHeaderThatDisagreesWithTheFileGivesWayToTheAudio) {
    if (test::mp3Bytes().isEmpty()) GTEST_SKIP() << "lame is not installed";
    TempFolder dir;
    const QString wav = dir.file(QStringLiteral("src.wav"));
    test::writeAll(wav, test::wavBytes(8000));
    const QString whole = dir.file(QStringLiteral("whole.mp3"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("lame"),
                                {QStringLiteral("--quiet"), QStringLiteral("-V"), QStringLiteral("4"), wav, whole}),
              0);
    const QByteArray bytes = test::readAll(whole);
    const qsizetype xing = std::max(bytes.indexOf("Xing"), bytes.indexOf("Info"));
    ASSERT_GT(xing, 0);
    auto withBe32 = [&](qsizetype at, quint32 v) {
        QByteArray b = bytes;
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut to a third", bytes.left(bytes.size() / 3)},
        {"a damaged frame count (a week of audio)", withBe32(xing + 8, 0x00800000)},
        {"a stream size twice the file's", withBe32(xing + 12, quint32(bytes.size() * 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mp3 = dir.file(QStringLiteral("damaged.mp3"));
        test::writeAll(mp3, c.bytes);
        const audio::FileInfo scanned = audio::probeFile(QFile::encodeName(mp3).toStdString());
        ASSERT_TRUE(scanned.usable());
        const FileReading reading = readAudioFile(mp3, TagCodePage::greek());
        ASSERT_TRUE(reading.usable) << reading.reason.toStdString();
        EXPECT_EQ(reading.lengthMs, scanned.lengthMs());
        EXPECT_LT(reading.lengthMs, 9000) << "not the header's promise";
    }
    // The whole file still takes its length from the header, which agrees with the scan.
    EXPECT_EQ(readAudioFile(whole, TagCodePage::greek()).lengthMs,
              audio::probeFile(QFile::encodeName(whole).toStdString()).lengthMs());
}

} // namespace
