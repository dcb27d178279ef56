// The recorder window with the program's audio desk against the test sound server: recording from the
// sine source into the current row (frequency, level, continuity, the cues and the automatic
// processing), the start on signal at both ends of the sensitivity, and the preview captured back from
// the output's monitor. Message boxes are replaced by answers the test gives.
// VELTRA_SCREENSHOTS=folder saves the window while recording, cueing and processing.
#include "audio/audiotestutil.h"
#include "audio/capture.h"
#include "audio/decoder.h"
#include "common/ini.h"
#include "recorder/app/audiodesk.h"
#include "recorder/app/hooks.h"
#include "recorder/window/librarygrid.h"
#include "recorder/window/recprompts.h"
#include "recorder/window/trecordin.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace veltra;
using namespace veltra::rec;
namespace at = veltra::audio::test;

namespace {

struct Answers {
    bool confirm = true;
    QStringList asked, told, warnings;
};

class FakePrompts : public RecorderPrompts {
  public:
    explicit FakePrompts(Answers& a) : m_a(a) {}
    bool confirm(QWidget*, const QString& text) override {
        m_a.asked << text;
        return m_a.confirm;
    }
    void inform(QWidget*, const QString& text) override { m_a.told << text; }
    void warn(QWidget*, const QString& text) override { m_a.warnings << text; }

  private:
    Answers& m_a;
};

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(10);
}

void shoot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRA_SCREENSHOTS");
    if (!dir.isEmpty()) w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

std::vector<int16_t> readPcm(const QString& path, audio::FileInfo* info = nullptr) {
    auto d = audio::openDecoder(path.toStdString());
    if (!d) return {};
    if (info) *info = d->info();
    std::vector<float> buf(size_t(4096) * size_t(d->info().channels));
    std::vector<int16_t> out;
    for (int64_t n; (n = d->read(buf.data(), 4096)) > 0;)
        for (int64_t i = 0; i < n * d->info().channels; ++i)
            out.push_back(int16_t(std::clamp(std::lround(buf[size_t(i)] * 32768.0f), -32768L, 32767L)));
    return out;
}

// The longest run of frames whose left channel stays exactly 0 (a gap in a tone).
int64_t longestSilence(const std::vector<int16_t>& s) {
    int64_t run = 0, best = 0;
    for (size_t i = 0; i < s.size(); i += 2) {
        run = s[i] == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

class RecorderDesk : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_library = std::make_unique<LibraryDatabase>(
            LibraryLocation::sqlite(m_dir.filePath(QStringLiteral("db/library.sqlite"))));
        m_library->addKind(QStringLiteral("Rock"));
        LibraryRow row;
        row.Title = QStringLiteral("Sine");
        row.Kind = QStringLiteral("Rock");
        row.Year = 2026;
        m_key = m_library->append(row);
    }
    void settings(bool autoRec, int sensitivity, bool normalize) {
        IniFile ini(m_dir.filePath(QStringLiteral("radio.ini")));
        ini.writeBool(QStringLiteral("Level Settings"), QStringLiteral("auto rec"), autoRec);
        ini.writeInteger(QStringLiteral("Level Settings"), QStringLiteral("sensitivity"), sensitivity);
        ini.writeBool(QStringLiteral("Level Settings"), QStringLiteral("normalize"), normalize);
        ini.writeBool(QStringLiteral("Level Settings"), QStringLiteral("compression"), false);
        ini.writeBool(QStringLiteral("General Settings"), QStringLiteral("ask"), false);
        ini.writeBool(QStringLiteral("General Settings"), QStringLiteral("undo"), true);
    }
    TRecordin& window() {
        if (!m_window) {
            m_window = std::make_unique<TRecordin>(
                *m_library, m_dir.path(),
                std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("store.conf")),
                                            QSettings::IniFormat),
                programHooks(), std::make_unique<FakePrompts>(m_answers), [this] {
                    return QList<Volume>{{m_dir.path(), qint64(1) << 34}};
                });
            m_window->show();
            QApplication::processEvents();
            m_window->FormActivate();
            m_window->grid()->setCurrentIndex(m_window->gridModel()->index(0, 0));
            QApplication::processEvents();
        }
        return *m_window;
    }
    LibraryRow stored() { return *m_library->row(m_key); }

    QTemporaryDir m_dir;
    std::unique_ptr<LibraryDatabase> m_library;
    qint32 m_key = 0;
    Answers m_answers;
    std::unique_ptr<TRecordin> m_window;
};

TEST_F(RecorderDesk, RecordsTheSineSourceIntoTheRowThenProcessesAndPreviewsIt) {
    settings(false, 10, true);
    TRecordin& w = window();
    ASSERT_TRUE(w.buttons().record);
    AudioDesk& desk = AudioDesk::of(w);
    desk.record();
    ASSERT_TRUE(desk.isRecording()) << m_answers.warnings.join(' ').toStdString();
    EXPECT_EQ(m_answers.asked.value(0), QStringLiteral("Are you ready to start recording?"));
    const QString file = stored().Filename;
    EXPECT_EQ(file, m_dir.path() + QStringLiteral("/_rock/1.wav"));
    EXPECT_EQ(IniFile(m_dir.filePath(QStringLiteral("radio.ini")))
                  .readString(QStringLiteral("Filename"), QStringLiteral("Num")),
              QStringLiteral("1"));
    waitMs(1500);
    shoot(w, "recording.png");
    EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("endeijh"))->text().contains(QStringLiteral("1.WAV")));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("counter"))->text().left(4), QStringLiteral("00:0"));
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("play"))->isEnabled());
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("stop"))->isEnabled());
    waitMs(1700);
    desk.stop(); // ends the recording; the automatic processing normalizes it
    EXPECT_FALSE(desk.isRecording());
    EXPECT_TRUE(m_answers.warnings.isEmpty()) << m_answers.warnings.join(' ').toStdString();

    audio::FileInfo info;
    const std::vector<int16_t> s = readPcm(file, &info);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    // 3.2 s of wall clock; the sine source delivers its first buffers at once, so the file may be longer
    // by the server's latency, never shorter.
    EXPECT_GE(info.lengthMs(), 3100);
    EXPECT_LE(info.lengthMs(), 4500);
    EXPECT_NEAR(at::zeroCrossingHz(s, 4410, int64_t(s.size() / 2) - 4410, 44100), 1000.0, 5.0);
    EXPECT_LT(longestSilence(s), 3) << "no gap in the tone";
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_EQ(peak, 32767) << "normalized after recording";
    EXPECT_TRUE(QFileInfo::exists(file + QLatin1Char('~'))) << "the recording as it came is the undo copy";
    // The recording as it came: a steady tone (its RMS 1/sqrt(2) of its peak in every second) at the
    // source's level.
    const std::vector<int16_t> raw = readPcm(file + QLatin1Char('~'));
    ASSERT_EQ(raw.size(), s.size());
    for (int64_t from = 0; from + 44100 <= int64_t(raw.size() / 2); from += 44100) {
        int rawPeak = 0;
        for (int64_t i = from; i < from + 44100; ++i)
            rawPeak = std::max(rawPeak, std::abs(int(raw[size_t(2 * i)])));
        ASSERT_GT(rawPeak, 1000) << "second " << from / 44100;
        EXPECT_NEAR(at::rms(raw, from, from + 44100) * 32768.0 / rawPeak, 0.7071, 0.01)
            << "second " << from / 44100;
    }
    // The cues: 0 and the length, in the row.
    EXPECT_EQ(stored().Start, 0);
    EXPECT_EQ(stored().End, info.lengthMs());

    // Cueing: the start forward by 200 ms plays from there; the row has it at once.
    w.stepClick(3);
    desk.cue(5);
    EXPECT_EQ(stored().Start, 200);
    // The preview, captured back from the output's monitor.
    const QString back = m_dir.filePath(QStringLiteral("back.wav"));
    audio::Capture monitor;
    ASSERT_TRUE(monitor.start(back, QStringLiteral("out.monitor"))) << monitor.errorString().toStdString();
    desk.play();
    waitMs(1000);
    shoot(w, "cueing.png");
    EXPECT_GT(w.findChild<QWidget*>(QStringLiteral("led1"))->width(), 30) << "the level bar shows the tone";
    EXPECT_TRUE(desk.player().isPlaying());
    EXPECT_GT(desk.player().positionMs(), 700);
    waitMs(500);
    monitor.stop();
    desk.stop();
    const std::vector<int16_t> heard = readPcm(back);
    ASSERT_GT(heard.size(), size_t(44100));
    const int64_t frames = int64_t(heard.size() / 2);
    EXPECT_GT(at::tonePower(heard, frames / 4, frames - 4410, 1000.0, 44100),
              10 * at::tonePower(heard, frames / 4, frames - 4410, 1500.0, 44100));
    EXPECT_NEAR(at::zeroCrossingHz(heard, frames / 2, frames - 4410, 44100), 1000.0, 10.0);
}

TEST_F(RecorderDesk, StartOnSignalFollowsTheSensitivityAtItsEnds) {
    // The sine source at about 30 % of full scale: sensitivity 1 starts at once, 99 waits for 50 %.
    ASSERT_EQ(std::system("pactl set-source-volume line_in 67%"), 0);
    settings(true, 1, false);
    TRecordin& w = window();
    AudioDesk& desk = AudioDesk::of(w);
    QElapsedTimer t;
    t.start();
    desk.record();
    EXPECT_TRUE(desk.isRecording());
    EXPECT_TRUE(desk.lastWaitDetected());
    EXPECT_LT(t.elapsed(), 3000);
    desk.stop();

    // Sensitivity 99: no start; the operator cancels after a second.
    m_window.reset();
    settings(true, 99, false);
    TRecordin& w2 = window();
    AudioDesk& desk2 = AudioDesk::of(w2);
    QTimer::singleShot(1200, [&] {
        auto* dialog = w2.findChild<QDialog*>(QStringLiteral("TWAITfor"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        shoot(*dialog, "waiting.png");
        dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    desk2.record();
    EXPECT_FALSE(desk2.isRecording());
    EXPECT_FALSE(desk2.lastWaitDetected());
    std::system("pactl set-source-volume line_in 100%");
}

TEST_F(RecorderDesk, ProcessingButtonsRunThePipelineAndUndoRestores) {
    settings(false, 10, false);
    const QString file = m_dir.filePath(QStringLiteral("t.wav"));
    ASSERT_TRUE(at::writeWav16(file.toStdString(), 44100, 2, 44100 * 4, at::sine(440, 44100, 0.25)));
    const QString longFile = m_dir.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(at::writeWav16(longFile.toStdString(), 44100, 2, 44100 * 300, at::sine(440, 44100, 0.25)));
    m_library->updateFields(
        [&] {
            LibraryRow r = stored();
            r.Filename = file;
            r.Start = 1000;
            r.End = 3000;
            return r;
        }(),
        {QStringLiteral("filename"), QStringLiteral("start"), QStringLiteral("end")});
    TRecordin& w = window();
    AudioDesk& desk = AudioDesk::of(w);
    ASSERT_TRUE(w.buttons().audio);
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The waveform appears behind the position bar.
    auto* wave = w.findChild<QLabel*>(QStringLiteral("waveform"));
    ASSERT_NE(wave, nullptr);
    for (int i = 0; i < 200 && wave->pixmap().isNull(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(wave->pixmap().isNull());
    desk.process(1); // keep range
    EXPECT_EQ(stored().Start, 0);
    EXPECT_EQ(stored().End, 2000);
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("CANundo"))->isEnabled());
    desk.undo();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(stored().End, 4000);
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("CANundo"))->isEnabled());

    // "Auto" applies the cues the sound proposes: a tone between half a second and 2.5 s of silence.
    const QString gap = m_dir.filePath(QStringLiteral("gap.wav"));
    ASSERT_TRUE(at::writeWav16(gap.toStdString(), 44100, 2, 44100 * 3, [](int64_t i, int) {
        return i >= 22050 && i < 110250 ? (i % 2 ? 0.2 : -0.2) : 0.0;
    }));
    LibraryRow g = stored();
    g.Filename = gap;
    g.Start = 0;
    g.End = 3000;
    m_library->updateFields(g, {QStringLiteral("filename"), QStringLiteral("start"), QStringLiteral("end")});
    w.libraryChanged();
    for (int i = 0; i < 200 && wave->pixmap().isNull(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(wave->pixmap().isNull());
    shoot(w, "autocue.png");
    w.findChild<QToolButton*>(QStringLiteral("autoCue"))->click();
    EXPECT_EQ(stored().Start, 500);
    EXPECT_EQ(stored().End, 2500);

    // A long track's normalize shows its progress dialog with the gauge text.
    LibraryRow r = stored();
    r.Filename = longFile;
    r.End = 300000;
    m_library->updateFields(r, {QStringLiteral("filename"), QStringLiteral("end")});
    w.libraryChanged();
    QString seen;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = w.findChild<QProgressDialog*>(QStringLiteral("processDialog"));
        if (d && d->isVisible() && d->value() > 20 && seen.isEmpty()) {
            seen = d->labelText();
            shoot(*d, "processing.png");
        }
    });
    watch.start();
    desk.process(2);
    watch.stop();
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("CANundo"))->isEnabled());
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sound server is unreachable while it lives (as when it is stopped): its address names no server.
struct NoSoundServer {
    QByteArray saved = qgetenv("PULSE_SERVER");
    NoSoundServer() { qputenv("PULSE_SERVER", "unix:/nonexistent/veltra-no-server"); }
    ~NoSoundServer() { qputenv("PULSE_SERVER", saved); }
};

// Recording again never loses the old audio: with the sound server stopped the start fails and the
// track's file and row are as they were (a track with a file, and one whose file is missing); with the
// server there, the old file stays whole while the new recording runs and is replaced only at Stop.
TEST_F(RecorderDesk, RecordingAgainNeverLosesTheOldAudio) {
    settings(false, 10, false);
    const QString file = m_dir.filePath(QStringLiteral("old.wav"));
    struct Case {
        const char* name;
        bool fileThere;
    };
    for (const Case c : {Case{"a track with its file", true}, Case{"a track whose file is missing", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (c.fileThere) {
            ASSERT_TRUE(at::writeWav16(file.toStdString(), 44100, 2, 44100 * 2, at::sine(440, 44100, 0.25)));
        }
        const QByteArray before = bytesOf(file);
        LibraryRow r = stored();
        r.Filename = file;
        r.Start = 100;
        r.End = 1900;
        m_library->updateFields(r,
                                {QStringLiteral("filename"), QStringLiteral("start"), QStringLiteral("end")});
        m_window.reset();
        m_answers = {};
        TRecordin& w = window();
        AudioDesk& desk = AudioDesk::of(w);
        const QStringList audioFiles = {QStringLiteral("*.wav*"), QStringLiteral("*.~")};
        const QStringList filesBefore = QDir(m_dir.path()).entryList(audioFiles, QDir::Files);
        {
            NoSoundServer down;
            desk.record();
        }
        EXPECT_FALSE(desk.isRecording());
        EXPECT_FALSE(m_answers.warnings.isEmpty()) << "the failed start is said";
        EXPECT_EQ(QFileInfo::exists(file), c.fileThere);
        EXPECT_EQ(bytesOf(file), before) << "the track's audio is as it was";
        EXPECT_EQ(stored().Filename, file);
        EXPECT_EQ(stored().Start, 100);
        EXPECT_EQ(stored().End, 1900);
        EXPECT_EQ(QDir(m_dir.path()).entryList(audioFiles, QDir::Files), filesBefore) << "no working file is left";
    }

    // The server is there: the old audio stays until Stop, then the new recording takes its place.
    ASSERT_TRUE(at::writeWav16(file.toStdString(), 44100, 2, 44100 * 2, at::sine(440, 44100, 0.25)));
    const QByteArray before = bytesOf(file);
    m_window.reset();
    m_answers = {};
    TRecordin& w = window();
    AudioDesk& desk = AudioDesk::of(w);
    desk.record();
    ASSERT_TRUE(desk.isRecording()) << m_answers.warnings.join(' ').toStdString();
    waitMs(1500);
    EXPECT_EQ(bytesOf(file), before) << "the old audio stays while the new one is recorded";
    desk.stop();
    EXPECT_EQ(stored().Filename, file) << "the same file name";
    audio::FileInfo info;
    const std::vector<int16_t> s = readPcm(file, &info);
    ASSERT_FALSE(s.empty());
    EXPECT_NEAR(at::zeroCrossingHz(s, 0, int64_t(s.size() / 2), 44100), 1000.0, 5.0) << "the new recording";
    EXPECT_EQ(stored().Start, 0);
    EXPECT_EQ(stored().End, info.lengthMs());
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("*.~")}, QDir::Files), QStringList());
}

// A full disk: a small file system of its own (a 1 MB tmpfs; needs the right to mount, else skipped).
TEST_F(RecorderDesk, AFullDiskStopsTheRecordingWithAMessageAndLeavesAPlayableFile) {
    QTemporaryDir small;
    const QString mountPoint = small.path();
    if (std::system(
            ("mount -t tmpfs -o size=1M tmpfs '" + mountPoint.toStdString() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no right to mount a small file system here";
    struct Unmount {
        QString at;
        ~Unmount() { std::system(("umount -l '" + at.toStdString() + "'").c_str()); }
    } unmount{mountPoint};
    settings(false, 10, false);
    m_window = std::make_unique<TRecordin>(
        *m_library, m_dir.path(),
        std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("store.conf")), QSettings::IniFormat),
        programHooks(), std::make_unique<FakePrompts>(m_answers), [&] {
            return QList<Volume>{{mountPoint, 1 << 20}};
        });
    m_window->show();
    m_window->FormActivate();
    m_window->grid()->setCurrentIndex(m_window->gridModel()->index(0, 0));
    AudioDesk& desk = AudioDesk::of(*m_window);
    desk.record();
    ASSERT_TRUE(desk.isRecording()) << m_answers.warnings.join(' ').toStdString();
    QElapsedTimer t;
    t.start();
    while (desk.isRecording() && t.elapsed() < 20000)
        QTest::qWait(50);
    ASSERT_FALSE(desk.isRecording()) << "1 MB holds about 6 seconds";
    ASSERT_FALSE(m_answers.warnings.isEmpty());
    EXPECT_TRUE(m_answers.warnings.first().startsWith(QStringLiteral("Recording stopped:")))
        << m_answers.warnings.first().toStdString();
    audio::FileInfo info;
    const std::vector<int16_t> s = readPcm(stored().Filename, &info);
    EXPECT_GT(info.lengthMs(), 3000);
    EXPECT_EQ(stored().End, info.lengthMs());
    EXPECT_NEAR(at::zeroCrossingHz(s, 0, int64_t(s.size() / 2), 44100), 1000.0, 5.0);
    m_window.reset(); // the player lets the file go before the file system goes
}

long residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The slower run: a minute of the sine source, every second of it a clean 1 kHz tone, memory flat.
TEST_F(RecorderDesk, RecordsAMinuteWithoutAGapAndWithoutGrowingMemory) {
    settings(false, 10, false);
    TRecordin& w = window();
    AudioDesk& desk = AudioDesk::of(w);
    desk.record();
    ASSERT_TRUE(desk.isRecording());
    waitMs(10000);
    const long early = residentKb();
    waitMs(50000);
    const long late = residentKb();
    desk.stop();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // under the sanitizers freed memory is held back in quarantine, so the resident size says nothing
    (void)early;
    (void)late;
#else
    EXPECT_LT(late - early, 2048) << "resident memory grew from " << early << " KB to " << late << " KB";
#endif
    audio::FileInfo info;
    const std::vector<int16_t> s = readPcm(stored().Filename, &info);
    EXPECT_GE(info.lengthMs(), 59900);
    EXPECT_LT(longestSilence(s), 3) << "no gap in the tone";
    const int64_t frames = int64_t(s.size() / 2);
    for (int64_t from = 0; from + 44100 <= frames; from += 44100)
        ASSERT_NEAR(at::zeroCrossingHz(s, from, from + 44100, 44100), 1000.0, 3.0)
            << "second " << from / 44100;
}

} // namespace
