// `recorder --process`, the pipeline from the command line: killed at random moments (the track's file
// always plays; the next run cleans up), the files it could not process, the library rows that follow
// the file, and a full disk.
#include "recorder_processing/processingtest.h"

using namespace veltra;
using namespace veltra::rec;
using namespace veltra::test;

namespace {

// --- the command line, killed at random moments ----------------------------------------------------------

TEST_F(Processing, CommandLineKilledAnywhereLeavesAPlayableTrack) {
    const QString original = tone("orig.wav", 20.0);
    const QByteArray originalBytes = bytesOf(original);
    const QString track = path("k.wav");
    std::mt19937 random(20261213);
    // How long one undisturbed run takes, to spread the kills over it.
    QFile::copy(original, track);
    QProcess probe;
    QElapsedTimer t;
    t.start();
    probe.start(QStringLiteral(VELTRA_RECORDER_BIN),
                {QStringLiteral("--process"), track, QStringLiteral("--normalize"),
                 QStringLiteral("--compress"), QStringLiteral("mp3:128")});
    ASSERT_TRUE(probe.waitForFinished(120000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const int64_t fullMs = std::max<int64_t>(t.elapsed(), 10);
    int oldFile = 0, newFile = 0;
    for (int round = 0; round < 16; ++round) {
        QFile::remove(track);
        QFile::remove(undoNameOf(track));
        ASSERT_TRUE(QFile::copy(original, track));
        // Over twice the undisturbed time: kills at every step, during the replace and after it.
        const int delayMs = std::uniform_int_distribution<int>(0, int(2 * fullMs))(random);
        SCOPED_TRACE("kill after " + std::to_string(delayMs) + " ms");
        QProcess p;
        p.start(QStringLiteral(VELTRA_RECORDER_BIN),
                {QStringLiteral("--process"), track, QStringLiteral("--normalize"),
                 QStringLiteral("--compress"), QStringLiteral("mp3:128")});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(delayMs));
        p.kill(); // SIGKILL
        p.waitForFinished();
        // The track is the old file or the whole new one; either plays its 20 seconds.
        audio::FileInfo info;
        ASSERT_FALSE(decode(track, &info).empty());
        EXPECT_EQ(info.lengthMs(), 20000);
        if (!info.mpeg) {
            EXPECT_EQ(bytesOf(track), originalBytes);
        }
        ++(info.mpeg ? newFile : oldFile);
        // The undo copy, when there is one, is the old file.
        if (hasUndoCopy(track)) {
            EXPECT_EQ(bytesOf(undoNameOf(track)), originalBytes);
        }
        // The next run finishes the work and leaves no working file.
        QProcess again;
        again.start(QStringLiteral(VELTRA_RECORDER_BIN), {QStringLiteral("--process"), track});
        ASSERT_TRUE(again.waitForFinished(120000));
        EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
        EXPECT_TRUE(workingFilesLeft().isEmpty()) << workingFilesLeft().join(' ').toStdString();
    }
    std::printf("killed runs over %lld ms: %d left the old file, %d the new one\n",
                static_cast<long long>(fullMs), oldFile, newFile);
}

TEST_F(Processing, CommandLineReportsEachFileItCouldNotProcess) {
    const QString good = tone("g.wav");
    QProcess p;
    p.start(QStringLiteral(VELTRA_RECORDER_BIN),
            {QStringLiteral("--process"), path("missing.wav"), good, QStringLiteral("--keep"),
             QStringLiteral("1000"), QStringLiteral("2500"), QStringLiteral("--compress"),
             QStringLiteral("flac")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("missing.wav: not processed"))) << err.toStdString();
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(stdOut.contains(QStringLiteral("compressed as flac; 1500 ms"))) << stdOut.toStdString();
    audio::FileInfo info;
    decode(good, &info);
    EXPECT_EQ(info.lengthMs(), 1500);

    QProcess wrong;
    wrong.start(QStringLiteral(VELTRA_RECORDER_BIN),
                {QStringLiteral("--process"), good, QStringLiteral("--compress"), QStringLiteral("mp3:100")});
    ASSERT_TRUE(wrong.waitForFinished(60000));
    EXPECT_EQ(wrong.exitCode(), 2);
}

// `recorder --process` in an installation folder: the library rows that name the file follow it, a step
// that fails is a failure (exit 1, the file as it was, the reason said), and a missing undo copy is said.
struct CommandCase {
    const char* name;
    int bits;            // of the 20-second track (32: float)
    bool undoInTheWay;   // a folder where the undo copy would go
    QStringList options; // after the file
    int exitCode;
    bool fileChanged;
    int64_t lengthMs;        // of the track afterwards
    qint32 start, end;       // of the two rows that name the track (one by its full path, one relative)
    bool marked;             // those rows carry the change mark
    const char* said;        // in the output or the error stream
    double amplitude = 0.25; // of the track's 1 kHz tone
};

TEST_F(Processing, CommandLineKeepsTheLibraryTrueAndAFailedStepIsAFailure) {
    const CommandCase cases[] = {
        {"keep range: the rows follow the file",
         16,
         false,
         {"--keep", "10000", "20000"},
         0,
         true,
         10000,
         0,
         10000,
         true,
         "library: 2 rows given cues within the file and marked"},
        {"keep range with no undo copy possible",
         16,
         true,
         {"--keep", "10000", "20000"},
         0,
         true,
         10000,
         0,
         10000,
         true,
         "no undo copy"},
        {"a 24-bit normalize keeps its 24 bits",
         24,
         false,
         {"--normalize"},
         0,
         true,
         20000,
         500,
         19000,
         false,
         "normalized; 20000 ms"},
        {"a 32-bit float normalize stays float",
         32,
         false,
         {"--normalize"},
         0,
         true,
         20000,
         500,
         19000,
         false,
         "normalized; 20000 ms"},
        {"a silent file's normalize fails and says why",
         16,
         false,
         {"--normalize"},
         1,
         false,
         20000,
         500,
         19000,
         false,
         "not processed: the file is silent",
         0.0},
        {"a compression keeps the cues that lie within the file",
         16,
         false,
         {"--compress", "flac"},
         0,
         true,
         20000,
         500,
         19000,
         false,
         "compressed as flac"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir inst;
        const QString track = inst.filePath(QStringLiteral("t.wav"));
        ASSERT_TRUE(at::writeFile(track.toStdString(),
                                  SF_FORMAT_WAV | (c.bits == 24   ? SF_FORMAT_PCM_24
                                                   : c.bits == 32 ? SF_FORMAT_FLOAT
                                                                  : SF_FORMAT_PCM_16),
                                  44100, 2, 20 * 44100, at::sine(1000, 44100, c.amplitude)));
        const int formatBefore = sndfileFormatOf(track);
        if (c.undoInTheWay) {
            ASSERT_TRUE(QDir(inst.path()).mkdir(QStringLiteral("t.wav~")));
        }
        const QByteArray before = bytesOf(track);
        qint32 full = 0, relative = 0, other = 0;
        {
            LibraryDatabase library(
                LibraryLocation::sqlite(inst.filePath(QStringLiteral("db/library.sqlite"))));
            LibraryRow row;
            row.Title = QStringLiteral("Tone");
            row.Filename = track;
            row.Start = 500;
            row.End = 19000;
            full = library.append(row);
            row.Filename = QStringLiteral("t.wav");
            relative = library.append(row);
            row.Filename = inst.filePath(QStringLiteral("t.wav.other"));
            other = library.append(row);
        }
        QProcess p;
        p.setWorkingDirectory(inst.path());
        p.start(QStringLiteral(VELTRA_RECORDER_BIN),
                QStringList{QStringLiteral("--process"), track} + c.options);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.exitCode) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        EXPECT_EQ(bytesOf(track) != before, c.fileChanged);
        if (!c.options.contains(QStringLiteral("--compress"))) {
            EXPECT_EQ(sndfileFormatOf(track), formatBefore);
        }
        audio::FileInfo info;
        decode(track, &info);
        EXPECT_EQ(info.lengthMs(), c.lengthMs);
        LibraryDatabase library(LibraryLocation::sqlite(inst.filePath(QStringLiteral("db/library.sqlite"))));
        for (qint32 key : {full, relative}) {
            const LibraryRow row = *library.row(key);
            EXPECT_EQ(row.Start, c.start) << row.Filename.toStdString();
            EXPECT_EQ(row.End, c.end) << row.Filename.toStdString();
            EXPECT_EQ(hasChangeMark(row.Title), c.marked) << row.Filename.toStdString();
        }
        const LibraryRow untouched = *library.row(other);
        EXPECT_EQ(untouched.Start, 500);
        EXPECT_EQ(untouched.End, 19000);
        EXPECT_FALSE(hasChangeMark(untouched.Title));
        EXPECT_TRUE(QDir(inst.path()).entryList({QStringLiteral("*.~")}, QDir::Files).isEmpty());
    }
}

// A full disk (a small file system of its own; needs the right to mount, else skipped): the normalize
// step cannot write its file, so the run fails with the reason and the track stays as it was.
TEST_F(Processing, CommandLineOnAFullDiskFailsAndLeavesTheTrack) {
    QTemporaryDir small;
    if (std::system(
            ("mount -t tmpfs -o size=1M tmpfs '" + small.path().toStdString() + "' 2>/dev/null").c_str()) !=
        0)
        GTEST_SKIP() << "no right to mount a small file system here";
    struct Unmount {
        QString at;
        ~Unmount() { std::system(("umount -l '" + at.toStdString() + "'").c_str()); }
    } unmount{small.path()};
    const QString track = small.filePath(QStringLiteral("t.wav"));
    ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 3 * 44100, at::sine(1000, 44100, 0.25)));
    const QByteArray before = bytesOf(track);
    QProcess p;
    p.start(QStringLiteral(VELTRA_RECORDER_BIN),
            {QStringLiteral("--process"), track, QStringLiteral("--normalize")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("not processed:"))) << err.toStdString();
    EXPECT_FALSE(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QStringLiteral("unchanged")));
    EXPECT_EQ(bytesOf(track), before);
    EXPECT_TRUE(QDir(small.path()).entryList({QStringLiteral("*.~")}, QDir::Files).isEmpty());
}

} // namespace
