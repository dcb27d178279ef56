// veltra-demo: makes a demonstration installation folder, so that a newcomer hears a station within
// minutes: a small library of generated songs (MP3 through lame where it is installed, else WAV),
// spoken commercials and jingles (espeak-ng where installed, else tones), a week of music programs from
// today with a zone every hour, a commercial break every quarter of an hour and one a few minutes from
// now, a producer's jingle list with automatic jingles, radio.ini, and a station logo (images/kvr.bmp, the
// picture the banner shows and printed programs carry), so that printing works at once.
//
//   veltra-demo FOLDER [--date YYYY-MM-DD] [--days N] [--break-in MINUTES]
//
// An existing folder with a library is left as it is (exit 0, "already there").
#include "common/brokenpipe.h"
#include "common/daycount.h"
#include "common/ini.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/recordfile.h"
#include "common/schedule.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <sndfile.h>
#include <vector>

using namespace veltra;

namespace {

// Sample rate of every file the demo writes and of the speech after resampling.
constexpr int kRate = 44100;

struct Song {
    const char* title;
    const char* artist;
    const char* kind;
    int seconds;
    double root; // Hz
    int bpm;
};

// Titles and artists of the demo: made up for it.
const Song kSongs[] = {
    {"Morning Light", "The Harbour Lights", "Pop", 62, 220.0, 100},
    {"Σαν το κύμα", "Ελένη Ναυτίλου", "Laika", 58, 196.0, 88},
    {"Paper Planes", "Northbound", "Pop", 55, 246.9, 120},
    {"Κάτω απ' τ' αστέρια", "Νίκος Αμπελάς", "Laika", 64, 174.6, 76},
    {"Slow River", "Mara Vale", "Ballad", 70, 164.8, 66},
    {"City at Noon", "The Harbour Lights", "Rock", 52, 261.6, 132},
    {"Λεμονανθοί", "Ελένη Ναυτίλου", "Laika", 60, 207.7, 92},
    {"Second Wind", "Northbound", "Rock", 57, 233.1, 126},
    {"Blue Hour", "Mara Vale", "Ballad", 66, 185.0, 70},
    {"Summer Roads", "Sunday Drivers", "Pop", 54, 277.2, 116},
    {"Θάλασσα πλατιά", "Νίκος Αμπελάς", "Laika", 61, 155.6, 84},
    {"Last Tram Home", "Sunday Drivers", "Rock", 59, 293.7, 128},
};

struct Spot {
    const char* title;
    const char* customer;
    const char* text;
};

const Spot kSpots[] = {
    {"Bakery Weekend", "Golden Crust Bakery", "Fresh bread every morning at Golden Crust Bakery."},
    {"Garage Service", "Kostas Motors", "Kostas Motors. Your car in good hands."},
    {"Summer Sale", "Harbour Market", "Summer sale at Harbour Market. Everything must go."},
    {"Concert Tonight", "Town Hall", "Tonight at the Town Hall, a concert for everyone."},
};

const char* const kJingles[] = {"Veltra radio",         "Music all day",
                                "The hits keep coming", "Good morning",
                                "Good evening",         "News on the hour",
                                "Traffic and weather",  "Stay tuned",
                                "Weekend mood",         "You are listening to Veltra"};

// `stereo` holds interleaved left/right pairs, so the frame count is half its size. True only when
// every frame was written.
bool writeWav(const QString& path, const std::vector<float>& stereo) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = sf_count_t(stereo.size() / 2);
    const bool ok = sf_writef_float(f, stereo.data(), frames) == frames;
    sf_close(f);
    return ok;
}

// A sine of a frequency as a phasor turned by one sample's angle at a time: set to the exact angle at
// `t`, then good for a block of samples (a sine per sample would be most of the making of the demo).
class Sine {
  public:
    void set(double hz, double t) {
        // Setting the exact angle discards the error that repeated multiplication has built up.
        m_z = std::polar(1.0, 2 * std::numbers::pi * hz * t);
        m_step = std::polar(1.0, 2 * std::numbers::pi * hz / kRate);
    }
    double next() {
        const double v = m_z.imag();
        m_z *= m_step;
        return v;
    }

  private:
    std::complex<double> m_z, m_step;
};

// A little tune: a chord progression on the root with a beat, faded in and out.
std::vector<float> tune(const Song& s) {
    const int frames = s.seconds * kRate;
    std::vector<float> out(std::size_t(frames) * 2);
    // Chord roots relative to the song's root: unison, fourth, fifth and a whole tone.
    const double steps[4] = {1.0, 4.0 / 3.0, 3.0 / 2.0, 9.0 / 8.0};
    const double beat = 60.0 / s.bpm;
    constexpr int kBlock = 1024; // the phasors are set again at each block and at each change of chord
    Sine first, third, fifth, thump, sway;
    double setRoot = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The chord changes every 8 beats through four steps. At 120 bpm a beat is 0.5 s, so a new
        // chord comes every 4 s and the cycle repeats every 16 s.
        const double root = s.root * steps[int(t / (beat * 8)) % 4];
        // A change of chord needs new steps at once, not at the next block boundary.
        if (i % kBlock == 0 || root != setRoot) {
            first.set(root, t);
            // Major third at 1.25 and fifth at 1.5 of the chord root.
            third.set(root * 1.25, t);
            fifth.set(root * 1.5, t);
            thump.set(60, t);
            // 0.3 / 2π Hz makes the sway's angle 0.3·t radians, one cycle about every 21 s.
            sway.set(0.3 / (2 * std::numbers::pi), t);
            setRoot = root;
        }
        double v = 0.22 * first.next() + 0.12 * third.next() + 0.10 * fifth.next();
        const double phase = std::fmod(t, beat) / beat;
        // The phase runs from 0 to 1 within each beat; exp(-18·phase) falls to about 0.011 a
        // quarter of the way in.
        v += 0.18 * std::exp(-phase * 18) * thump.next(); // the beat
        // Headroom: two songs overlap in a crossfade and must not clip.
        const double env = 0.6 * std::min({1.0, t / 1.5, (s.seconds - t) / 2.0});
        // The pan runs from 0.2 to 0.8; the left factor 1.2 − pan spans 0.4–1.0 and the right 0.4
        // + pan spans 0.6–1.2.
        const double pan = 0.5 + 0.3 * sway.next();
        out[std::size_t(i) * 2] = float(v * env * (1.2 - pan));
        out[std::size_t(i) * 2 + 1] = float(v * env * (0.4 + pan));
    }
    return out;
}

std::vector<float> beep(double seconds, double freq) {
    const int frames = int(seconds * kRate);
    std::vector<float> out(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The phase (freq + 200t)·t makes a chirp rising 400 Hz per second: a 6 s fallback spot at
        // 600 Hz ends near 3000 Hz. It fades in over 50 ms and out over 200 ms.
        const double v = 0.4 * std::sin(2 * std::numbers::pi * (freq + 200 * t) * t) *
                         std::min({1.0, t / 0.05, (seconds - t) / 0.2});
        out[std::size_t(i) * 2] = out[std::size_t(i) * 2 + 1] = float(v);
    }
    return out;
}

bool have(const char* program) {
    // True when the program is found on PATH.
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // Two minutes at most; a timeout, a crash or a non-zero exit code all give false.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Speech as a WAV file at the mixer's rate (espeak-ng, resampled by sox when installed); a tone otherwise.
bool speech(const QString& path, const QString& text, double fallbackSeconds, double fallbackFreq) {
    if (have("espeak-ng")) {
        const QString raw = path + QStringLiteral(".raw.wav");
        if (run(QStringLiteral("espeak-ng"),
                {QStringLiteral("-w"), raw, QStringLiteral("-s"), QStringLiteral("150"), text})) {
            bool ok =
                have("sox") && run(QStringLiteral("sox"),
                                   {raw, QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                    QStringLiteral("2"), path, QStringLiteral("pad"), QStringLiteral("0.2"),
                                    QStringLiteral("0.3")});
            // Without sox, or when it fails, espeak-ng's own file is kept at its own rate.
            if (!ok) ok = QFile::rename(raw, path);
            QFile::remove(raw);
            if (ok) return true;
        }
    }
    // A tone when espeak-ng is missing or fails.
    return writeWav(path, beep(fallbackSeconds, fallbackFreq));
}

int lengthMs(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    // 132,300 frames at 44,100 Hz give 3000 ms; an unreadable file gives 0.
    return int(info.frames * 1000 / info.samplerate);
}

// A week of programs from `first`: a music zone every hour (random order), a break every quarter of an
// hour and, today, one a few minutes from now.
void writePrograms(const Installation& inst, const std::vector<LibraryRow>& songs,
                   const std::vector<LibraryRow>& spots, const QDate& first, int days, int breakIn) {
    // Read once, so every day's program compares with the same moment.
    const QTime now = QTime::currentTime();
    for (int d = 0; d < days; ++d) {
        const QDate date = first.addDays(d);
        QList<ScheduleRecord> music, breaks;
        // Each of the 24 hours gets every song, with the hour as two digits (7 becomes "07") and
        // minute "00". 12 songs make 288 music records a day.
        for (int h = 0; h < 24; ++h)
            for (const LibraryRow& s : songs) {
                ScheduleRecord r = SETaTRACK(s, QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')),
                                             QStringLiteral("00"), true);
                music.append(r);
            }
        QList<int> minutes;
        for (int m = 0; m < 24 * 60; m += 15)
            minutes.append(m);
        if (d == 0 && first == QDate::currentDate()) {
            // The minute of day breakIn minutes from now: at 10:13 with 4 this is 617, which is
            // 10:17. Past midnight it wraps mod 1440 onto the same date's early minutes.
            const int soon = (now.hour() * 60 + now.minute() + breakIn) % (24 * 60);
            // A quarter hour is already in the list, so it is not added twice; sorting keeps the
            // breaks in time order.
            if (!minutes.contains(soon)) minutes.append(soon);
            std::sort(minutes.begin(), minutes.end());
        }
        for (int m : minutes)
            for (int k = 0; k < 2; ++k) {
                // Two spots per break, rotating through the list: minute 30 takes spots 2 and 3 of
                // four, and minute 617 takes 41 mod 4 = 1 and then 2.
                const LibraryRow& s = spots[std::size_t((m / 15 + k) % int(spots.size()))];
                breaks.append(SETaTRACK(s, QStringLiteral("%1").arg(m / 60, 2, 10, QLatin1Char('0')),
                                        QStringLiteral("%1").arg(m % 60, 2, 10, QLatin1Char('0')), false));
            }
        writeDayFile(inst.dayFilePath(date, DayKind::Music), music);
        writeDayFile(inst.dayFilePath(date, DayKind::Commercials), breaks);
        std::printf("programs of %s: %lld songs, %lld commercials\n", qPrintable(inst.shortDate(date)),
                    static_cast<long long>(music.size()), static_cast<long long>(breaks.size()));
    }
}

// The demonstration station's logo where radio.ini looks for it by default, when there is none: the
// banner's size, the station's name on navy.
void writeLogo(const QString& folder) {
    const QString path = folder + QStringLiteral("/images/kvr.bmp");
    // A logo already there is kept, whatever it shows.
    if (QFileInfo::exists(path)) return;
    QImage logo(308, 106, QImage::Format_RGB32);
    logo.fill(QColor(0x00, 0x20, 0x50));
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xff, 0xd2, 0x00), 4));
        p.drawRoundedRect(QRectF(6, 6, 296, 94), 10, 10);
        QFont name(QStringLiteral("DejaVu Sans"));
        name.setPixelSize(44);
        name.setBold(true);
        p.setFont(name);
        p.drawText(QRect(0, 8, 308, 62), Qt::AlignCenter, QStringLiteral("VELTRA"));
        QFont line(QStringLiteral("DejaVu Sans"));
        line.setPixelSize(16);
        p.setFont(line);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 64, 308, 28), Qt::AlignCenter, QStringLiteral("demonstration radio"));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory first, so a failure throws before anything reaches the disk.
    if (!logo.save(&buffer, "BMP")) throw std::runtime_error("cannot make the station logo");
    QDir().mkpath(folder + QStringLiteral("/images"));
    writeFileAtomically(path, bytes);
}

} // namespace

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    // The logo is drawn with fonts, which need a platform: none is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments();
    args.removeFirst();
    // A folder must come first; an option in its place is a usage error, exit code 2.
    if (args.isEmpty() || args.first().startsWith(u'-')) {
        std::fputs("usage: veltra-demo FOLDER [--date YYYY-MM-DD] [--days N] [--break-in MINUTES]\n", stderr);
        return 2;
    }
    const QString folder = QDir(args.takeFirst()).absolutePath();
    QDate first = QDate::currentDate();
    int days = 7;
    int breakIn = 4;
    // Options are read in pairs; a last option with no value is ignored.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--date"))
            first = QDate::fromString(args[i + 1], QStringLiteral("yyyy-MM-dd"));
        else if (args[i] == QLatin1String("--days"))
            days = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--break-in"))
            breakIn = args[i + 1].toInt();
        else {
            std::fprintf(stderr, "veltra-demo: unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    // An unparsable date is invalid and an unparsable number reads as 0, so both are rejected
    // here.
    if (!first.isValid() || days < 1 || days > 366) {
        std::fputs("veltra-demo: bad --date or --days\n", stderr);
        return 2;
    }
    // The library file marks an installation made before; only its programs and logo are brought
    // up to date.
    if (QFileInfo::exists(folder + QStringLiteral("/db/library.sqlite"))) {
        // A demonstration made on an earlier day: its programs may have run out.
        try {
            const Installation inst = Installation::open(folder);
            writeLogo(folder); // a demonstration made before it had one
            // When the first date already has a music program, nothing is written.
            if (QFileInfo::exists(inst.dayFilePath(first, DayKind::Music))) {
                std::printf("veltra-demo: %s is already there\n", qPrintable(folder));
                return 0;
            }
            LibraryDatabase db(folder);
            std::vector<LibraryRow> songs, spots;
            // Spot rows fill the breaks, Jingle rows are skipped, and every other kind counts as a
            // song.
            for (const LibraryRow& row : db.allRows(QStringLiteral("Aa"))) {
                if (row.Kind == QLatin1String("Spot"))
                    spots.push_back(row);
                else if (row.Kind != QLatin1String("Jingle"))
                    songs.push_back(row);
            }
            if (songs.empty() || spots.empty())
                throw std::runtime_error("the library has no songs or no commercials");
            writePrograms(inst, songs, spots, first, days, breakIn);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "veltra-demo: %s\n", e.what());
            return 1;
        }
        std::printf("veltra-demo: new programs from %s in %s\n", qPrintable(first.toString(Qt::ISODate)),
                    qPrintable(folder));
        return 0;
    }
    // The folders come first, before the installation and library are opened in them.
    QDir().mkpath(folder + QStringLiteral("/audio"));
    QDir().mkpath(folder + QStringLiteral("/data"));

    try {
        const Installation inst = Installation::open(folder);
        LibraryDatabase db(folder);
        // The kinds are registered before any row that uses them is appended.
        for (const char* kind : {"Pop", "Rock", "Laika", "Ballad", "Spot", "Jingle"})
            db.addKind(QString::fromUtf8(kind));

        const bool mp3 = have("lame");
        std::vector<LibraryRow> songs, spots, jingles;
        int n = 0;
        for (const Song& s : kSongs) {
            ++n;
            const QString wav = folder + QStringLiteral("/audio/song%1.wav").arg(n, 2, 10, QLatin1Char('0'));
            if (!writeWav(wav, tune(s))) throw std::runtime_error("cannot write " + wav.toStdString());
            QString file = wav;
            // Even-numbered songs (2, 4, …, 12) become 160 kbit/s MP3. The WAV is removed only
            // after lame succeeds; otherwise the WAV goes into the library.
            if (mp3 && n % 2 == 0) { // every other song as MP3
                const QString m =
                    folder + QStringLiteral("/audio/song%1.mp3").arg(n, 2, 10, QLatin1Char('0'));
                if (run(QStringLiteral("lame"),
                        {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("160"), wav, m})) {
                    QFile::remove(wav);
                    file = m;
                }
            }
            LibraryRow row;
            row.Title = QString::fromUtf8(s.title);
            row.Artist = QString::fromUtf8(s.artist);
            row.Kind = QString::fromUtf8(s.kind);
            // Year 2020 + n mod 6: song 1 gets 2021 and song 6 gets 2020.
            row.Year = 2020 + n % 6;
            row.Bits = s.bpm;
            row.Start = 0;
            // Taken from the table, since tune writes exactly seconds × kRate frames.
            row.End = s.seconds * 1000;
            row.Filename = file;
            row.Diskos = QStringLiteral("Demo Sessions");
            row.Synueths = QString::fromUtf8(s.artist);
            row.Stixoyrgos = QString::fromUtf8(s.artist);
            // The key is kept in the row, so the programs and the jingle list refer to it.
            row.Aa = db.append(row);
            songs.push_back(row);
            std::printf("song %2d  %s\n", n, qPrintable(row.Title));
        }
        n = 0;
        for (const Spot& s : kSpots) {
            ++n;
            const QString path = folder + QStringLiteral("/audio/spot%1.wav").arg(n);
            // Fallback tones of 6 s at 600, 700, 800 and 900 Hz.
            speech(path, QString::fromUtf8(s.text), 6, 500 + 100 * n);
            LibraryRow row;
            row.Title = QString::fromUtf8(s.title);
            row.Artist = QString::fromUtf8(s.customer);
            row.Kind = QStringLiteral("Spot");
            row.Year = first.year();
            // Measured, because the length depends on the text and on which tool made the file.
            row.End = lengthMs(path);
            row.Filename = path;
            row.Aa = db.append(row);
            spots.push_back(row);
        }
        n = 0;
        for (const char* text : kJingles) {
            ++n;
            const QString path = folder + QStringLiteral("/audio/jingle%1.wav").arg(n);
            // Fallback tones of 2 s, from 750 Hz to 1200 Hz.
            speech(path, QString::fromUtf8(text), 2, 700 + 50 * n);
            LibraryRow row;
            row.Title = QString::fromUtf8(text);
            row.Artist = QStringLiteral("VELTRA");
            row.Kind = QStringLiteral("Jingle");
            row.Year = first.year();
            row.End = lengthMs(path);
            row.Filename = path;
            row.Aa = db.append(row);
            jingles.push_back(row);
        }
        JingleList list;
        list.Titlos = QStringLiteral("VELTRA");
        // Slots are filled in order with the first jingles' keys, up to whichever runs out first,
        // the jingles or the slots.
        for (std::size_t k = 0; k < jingles.size() && k < list.K.size(); ++k)
            list.K[k] = jingles[k].Aa;
        db.appendJingleList(list);

        writePrograms(inst, songs, spots, first, days, breakIn);
        writeLogo(folder);

        // Settings are written only for a new installation; an existing one keeps its radio.ini.
        IniFile ini(inst.iniPath());
        ini.write({{QStringLiteral("Mix Settings"), QStringLiteral("seconds"), QStringLiteral("5")},
                   {QStringLiteral("Mix Settings"), QStringLiteral("fade speed"), QStringLiteral("3")},
                   {QStringLiteral("Mix Settings"), QStringLiteral("tolerance"), QStringLiteral("0")},
                   {QStringLiteral("Jingles"), QStringLiteral("enable tracks"), QStringLiteral("1")},
                   {QStringLiteral("Jingles"), QStringLiteral("enable from"), QStringLiteral("0")},
                   {QStringLiteral("Jingles"), QStringLiteral("enable to"), QStringLiteral("9")},
                   {QStringLiteral("Jingles"), QStringLiteral("set 1"), QStringLiteral("1")},
                   {QStringLiteral("Jingles"), QStringLiteral("number 1"), QStringLiteral("07")},
                   {QStringLiteral("Jingles"), QStringLiteral("set 2"), QStringLiteral("1")},
                   {QStringLiteral("Jingles"), QStringLiteral("number 2"), QStringLiteral("22")},
                   {QStringLiteral("Jingles"), QStringLiteral("set 3"), QStringLiteral("1")},
                   {QStringLiteral("Jingles"), QStringLiteral("number 3"), QStringLiteral("37")},
                   {QStringLiteral("Jingles"), QStringLiteral("set 4"), QStringLiteral("1")},
                   {QStringLiteral("Jingles"), QStringLiteral("number 4"), QStringLiteral("52")}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltra-demo: %s\n", e.what());
        return 1;
    }
    std::printf("veltra-demo: demonstration installation ready in %s\n", qPrintable(folder));
    return 0;
}
