#include "playout/app/rehearsal.h"

#include "audio/airloudness.h"
#include "audio/streamconfig.h"
#include "audio/streamencoder.h"
#include "common/daycount.h"
#include "common/ini.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/librarylookup.h"
#include "common/outputfile.h"
#include "common/schedule.h"
#include "playout/engine/virtualstation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace veltra::playout {

namespace {

// "HH:MM" or "HH:MM:SS" as milliseconds of the day; "24:00" is the end of the day.
std::optional<qint64> parseClock(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int h = m.captured(1).toInt(), mi = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (h == 24 && mi == 0 && s == 0) return kMsPerDay;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    return (qint64(h) * 3600 + mi * 60 + s) * 1000;
}

// The virtual time of a line of the rehearsal's output.
QString timeText(const engine::LocalTime& at) {
    return QTime::fromMSecsSinceStartOfDay(int(at.msOfDay)).toString(QStringLiteral("HH:mm:ss.zzz"));
}

void print(std::FILE* f, const QString& text) {
    std::fputs(text.toUtf8().constData(), f);
}

// What --encode writes: an MP3 (an ID3 tag or a frame's sync first) or an Ogg file.
OutputKind streamFileOutput() {
    return {QStringLiteral("an MP3 or Ogg file"), [](const QString& path) {
                const auto b = readFileStart(path, 4);
                if (!b || b->size() < 4) return false;
                const auto u = [&b](int i) { return static_cast<unsigned char>(b->at(i)); };
                return b->startsWith("OggS") || b->startsWith("ID3") ||
                       (u(0) == 0xff && (u(1) & 0xe0) == 0xe0);
            }};
}

// After the starts: each item's integrated loudness in the rendered sound, over its part of the air (from
// its start to its end, or to the next start when that comes first), with the gain it was given:
// "HH:MM:SS.zzz<TAB>LOUDNESS<TAB>kind<TAB>key<TAB>-18.0 LUFS<TAB>+2.5 dB<TAB>title".
template <typename Rendered>
void printRenderedLoudness(const QString& wav, const std::vector<Rendered>& items, std::FILE* out,
                           std::FILE* err) {
    if (items.empty()) return;
    // Each item from its start to its end, or to the next start when that comes first.
    std::vector<int64_t> starts, ends;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int64_t end = items[i].frame + items[i].start.lengthMs * 44100 / 1000;
        starts.push_back(items[i].frame);
        ends.push_back(i + 1 < items.size() ? std::min(end, items[i + 1].frame) : end);
    }
    std::string why;
    const std::vector<double> lufs = audio::loudnessOfSpans(wav.toStdString(), starts, ends, &why);
    if (lufs.size() != items.size()) {
        print(err, QStringLiteral("playout: the loudness as rendered cannot be measured: %1\n")
                       .arg(QString::fromStdString(why)));
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const engine::Engine::Start& s = items[i].start;
        const QString level =
            std::isfinite(lufs[i]) ? QString::number(lufs[i], 'f', 1) : QStringLiteral("-inf");
        print(out, QStringLiteral("%1\tLOUDNESS\t%2\t%3\t%4 LUFS\t%5%6 dB\t%7\n")
                       .arg(timeText(s.at))
                       .arg(s.kind)
                       .arg(s.key)
                       .arg(level, s.gainDb >= 0 ? QStringLiteral("+") : QString(),
                            QString::number(s.gainDb, 'f', 1), s.title));
    }
    std::fflush(out);
}

} // namespace

std::optional<RehearsalRequest> parseRehearsal(const QStringList& args, const QString& folder,
                                               QString* error) {
    RehearsalRequest r;
    r.folder = folder;
    QString date, from, to;
    QStringList seen;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        QString* target = nullptr;
        if (a == QLatin1String("--rehearse"))
            target = &date;
        else if (a == QLatin1String("--from"))
            target = &from;
        else if (a == QLatin1String("--to"))
            target = &to;
        else if (a == QLatin1String("--wav"))
            target = &r.wav;
        else if (a == QLatin1String("--log"))
            target = &r.log;
        else if (a == QLatin1String("--encode"))
            target = &r.encode;
        if (a == QLatin1String("--stream")) {
            *error = QStringLiteral("--stream is refused: a rehearsal changes nothing outside and sends no "
                                    "stream (--encode FILE with --wav encodes the rendered sound as the "
                                    "stream would)");
            return std::nullopt;
        }
        if (!target) {
            *error = QStringLiteral("unknown argument \"%1\"").arg(a);
            return std::nullopt;
        }
        if (!hasValue) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return std::nullopt;
        }
        if (seen.contains(a)) {
            *error = QStringLiteral("%1 is given twice; give it once").arg(a);
            return std::nullopt;
        }
        seen.append(a);
        const QString& value = args[++i];
        // An option where its value belongs ("--log --wav x") or a negative date is a mistake.
        if (value.startsWith(u'-')) {
            *error = QStringLiteral("%1 needs a value, not \"%2\"").arg(a, value);
            return std::nullopt;
        }
        *target = value;
    }
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    r.date = QDate::fromString(date, dateFormat);
    if (!r.date.isValid() || r.date.toString(dateFormat) != date) {
        *error = QStringLiteral("\"%1\" is no date (YYYY-MM-DD)").arg(date);
        return std::nullopt;
    }
    const auto f = parseClock(from), t = parseClock(to);
    if (!f || *f >= kMsPerDay) {
        *error = QStringLiteral("--from \"%1\" is no time of day (HH:MM or HH:MM:SS)").arg(from);
        return std::nullopt;
    }
    if (!t) {
        *error = QStringLiteral("--to \"%1\" is no time of day (HH:MM or HH:MM:SS, or 24:00)").arg(to);
        return std::nullopt;
    }
    if (*t <= *f) {
        *error = QStringLiteral("--to %1 is not after --from %2").arg(to, from);
        return std::nullopt;
    }
    if (!r.encode.isEmpty() && r.wav.isEmpty()) {
        *error = QStringLiteral("--encode needs --wav: it encodes the rendered sound");
        return std::nullopt;
    }
    r.fromMs = *f;
    r.toMs = *t;
    return r;
}

QString checkRehearsalOutputs(const RehearsalRequest& request) {
    // Read only: a refused run leaves every file as it was.
    const Installation installation = Installation::openReadOnly(QDir(request.folder).absolutePath());
    const QString log =
        request.log.isEmpty() ? installation.path(QStringLiteral("rehearsal.kvr")) : request.log;
    // The audio files of the day's programs, which the run plays, are no outputs either.
    QList<GuardedFile> tracks;
    for (const DayKind kind : {DayKind::Music, DayKind::Commercials})
        if (const auto day = readDayFile(installation.dayFilePath(request.date, kind)))
            for (const ScheduleRecord& r : day->records)
                if (!r.file.isEmpty()) tracks.append({QStringLiteral("the audio file ") + r.file, r.file});
    return checkOutputFiles(installation,
                            {{QStringLiteral("--log"), log, historyLogOutput()},
                             {QStringLiteral("--wav"), request.wav, waveOutput()},
                             {QStringLiteral("--encode"), request.encode, streamFileOutput()}},
                            tracks);
}

int rehearse(const RehearsalRequest& request, std::FILE* out, std::FILE* err) {
    const auto fail = [err](const QString& what) {
        print(err, QStringLiteral("playout: ") + what + u'\n');
        return 1;
    };
    const QDir dir(request.folder);
    if (!dir.exists() || !QFileInfo(dir.filePath(QStringLiteral("data"))).isDir())
        return fail(
            QStringLiteral("%1 is no installation folder (it has no data folder)").arg(request.folder));

    const Installation installation = Installation::openReadOnly(dir.absolutePath());
    std::unique_ptr<LibraryDatabase> library;
    try {
        library = std::make_unique<LibraryDatabase>(dir.absolutePath(), LibraryDatabase::Access::ReadOnly);
    } catch (const LibraryError& e) {
        return fail(QString::fromStdString(e.what()));
    }
    engine::PlayoutSettings settings;
    QStringList adjusted;
    try {
        settings =
            engine::readPlayoutSettings(IniFile(installation.iniPath()), installation.folder(), &adjusted);
    } catch (const IniError& e) {
        return fail(QString::fromStdString(e.what()));
    }
    for (const QString& line : adjusted)
        print(err, QStringLiteral("playout: radio.ini: %1\n").arg(line));

    const QString log =
        request.log.isEmpty() ? installation.path(QStringLiteral("rehearsal.kvr")) : request.log;
    if (QFileInfo(log).absoluteFilePath() == QFileInfo(installation.historyPath()).absoluteFilePath())
        return fail(QStringLiteral("the rehearsal never writes the play history %1").arg(log));
    if (QFileInfo::exists(log) && !QFile::remove(log))
        return fail(QStringLiteral("cannot replace %1").arg(log));

    const QDateTime start(request.date, QTime::fromMSecsSinceStartOfDay(int(request.fromMs)));
    engine::VirtualStation station(installation, start, libraryLookup(library->location()), log);
    if (!request.wav.isEmpty() && !station.output().setWavFile(request.wav.toStdString()))
        return fail(QStringLiteral("cannot write %1").arg(request.wav));

    station.setDry(request.wav.isEmpty()); // nobody listens: count time, decode nothing
    engine::Engine& e = station.engine();
    // The items' loudness as on air, measured inline where the library has none yet; the rehearsal keeps
    // its measurements to itself (it changes no file of the installation). Without sound, gains are moot.
    if (!request.wav.isEmpty())
        e.setLoudnessAhead(std::make_unique<engine::InlineLoudnessAhead>(
            [location = library->location()] {
                return std::make_unique<LibraryDatabase>(location, LibraryDatabase::Access::ReadOnly);
            },
            false));
    e.settings = settings;
    e.setBUFFS();
    // The first producer's jingle list is on the buttons.
    try {
        const auto lists = library->jingleLists();
        if (!lists.empty()) {
            engine::JingleList buttons;
            for (std::size_t n = 0; n < buttons.size(); ++n) {
                const JingleLookup& l = lists.front().lookup[n];
                buttons[n] = {lists.front().K[n], l.title, l.startpos, l.endpos, l.filename};
            }
            e.setJingleList(buttons);
        }
    } catch (const LibraryError& x) {
        print(err, QStringLiteral("playout: jingle lists: %1\n").arg(QString::fromStdString(x.what())));
    }
    // Each start with the frame of the sound file where its audio begins, for the loudness as rendered.
    struct Rendered {
        engine::Engine::Start start;
        int64_t frame;
    };
    std::vector<Rendered> rendered;
    e.onStart = [out, &rendered, &station, wav = !request.wav.isEmpty()](const engine::Engine::Start& s) {
        if (wav) rendered.push_back({s, station.output().wavFrames()});
        const QString line = QStringLiteral("%1\t%2\t%3\t%4\n")
                                 .arg(timeText(s.at))
                                 .arg(s.kind)
                                 .arg(s.key)
                                 .arg(s.title);
        print(out, line);
        std::fflush(out);
    };
    e.onError = [err](const QString& text) { print(err, QStringLiteral("playout: ") + text + u'\n'); };
    // Dead-air protection's warnings, alarms and the air's return are marked among the starts, at their
    // times.
    e.onProtection = [out](const engine::Engine::Protection& p) {
        using Kind = engine::Engine::Protection::Kind;
        print(out, QStringLiteral("%1\t%2\t%3\n")
                       .arg(timeText(p.at),
                            p.kind == Kind::Alarm     ? QStringLiteral("ALARM")
                            : p.kind == Kind::AirBack ? QStringLiteral("BACK")
                                                      : QStringLiteral("WARNING"),
                            p.text));
        std::fflush(out);
    };
    if (!settings.fallbackKind.isEmpty()) {
        try {
            e.setFallbackTracks(library->rowsOfKind(settings.fallbackKind));
        } catch (const LibraryError& x) {
            print(err, QStringLiteral("playout: fallback kind: %1\n").arg(QString::fromStdString(x.what())));
        }
    }
    e.FormActivate();
    // Ticks up to the end time, not at it (a day that ends at 24:00 logs nothing of the next day); the
    // sound runs to the end time.
    station.run(request.toMs - request.fromMs - 1);
    station.wait(1);
    e.gen().close();
    // Every play is in the log (or said to be lost, on `err`) before the run says how it went.
    const int status = e.closePlayLog() == 0 ? 0 : 1;
    if (!request.wav.isEmpty()) {
        station.output().setWavFile({}); // the sound file complete
        printRenderedLoudness(request.wav, rendered, out, err);
    }
    if (!request.encode.isEmpty()) {
        audio::EncoderParams params;
        const auto streams = audio::readStreamingSettings(IniFile(installation.iniPath())).streams;
        if (!streams.isEmpty()) {
            params.format = streams.front().format;
            params.bitrate = streams.front().bitrate;
            params.sampleRate = streams.front().sampleRate;
        }
        std::string why;
        if (!audio::encodeWaveFile(request.wav.toStdString(), request.encode.toStdString(), params, &why))
            return fail(QString::fromStdString(why));
        print(err, QStringLiteral("playout: %1 encoded as %2 at %3 kbit/s, %4 Hz\n")
                       .arg(request.encode, audio::formatKey(params.format).toUpper())
                       .arg(params.bitrate)
                       .arg(params.sampleRate));
    }
    return status;
}

} // namespace veltra::playout
