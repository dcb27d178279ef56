#include "playout/engine/settings.h"

#include "common/history.h"
#include "common/ini.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>

namespace veltra::engine {

namespace {

const QString kMix = QStringLiteral("Mix Settings");
const QString kMixer = QStringLiteral("Mixer settings");
const QString kProgram = QStringLiteral("Program Settings");
const QString kCard = QStringLiteral("Sound Card");
const QString kBitmaps = QStringLiteral("Bitmaps");
const QString kJingles = QStringLiteral("Jingles");
const QString kDeadAir = QStringLiteral("Dead Air");
const QString kLoudness = QStringLiteral("Loudness");

// A key that holds a decimal number: the number when it is one, else the default.
double decimal(const IniFile& ini, const QString& section, const QString& key, double def) {
    bool ok = false;
    const double v = ini.readString(section, key).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

// A text key that holds a number: the text when it is one, else the default.
QString numberText(const IniFile& ini, const QString& section, const QString& key, const QString& def) {
    const QString v = ini.readString(section, key, def);
    bool ok = false;
    v.toInt(&ok);
    return ok ? v : def;
}

QString timerSection(int row) {
    return QStringLiteral("Timer%1").arg(row + 1);
}

// Brings the values of radio.ini into the ranges of the controls that hold them, noting each change.
class RangeKeeper {
  public:
    explicit RangeKeeper(QStringList* notes) : m_notes(notes) {}

    // A spin edit or number: below its range gives its lowest value, above it its highest.
    void clamp(int& v, int lo, int hi, const QString& section, const QString& key) {
        const int in = v;
        v = std::clamp(v, lo, hi);
        note(section, key, QString::number(in), QString::number(v));
    }
    void clamp(QString& v, int lo, int hi, const QString& section, const QString& key) {
        int n = v.trimmed().toInt();
        const int in = n;
        n = std::clamp(n, lo, hi);
        if (n != in) {
            note(section, key, v, QString::number(n));
            v = QString::number(n);
        }
    }
    // Hours and minutes wrap round as their edits do: above the range gives 0, below it the highest.
    void clamp(double& v, double lo, double hi, const QString& section, const QString& key) {
        const double in = v;
        v = std::clamp(v, lo, hi);
        note(section, key, QString::number(in), QString::number(v));
    }
    void wrap(QString& v, int hi, const QString& section, const QString& key) {
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        if (!ok || (n >= 0 && n <= hi)) return;
        const QString taken = DO2str(n > hi ? QStringLiteral("0") : QString::number(hi));
        note(section, key, v, taken);
        v = taken;
    }
    void note(const QString& section, const QString& key, const QString& found, const QString& taken) {
        if (found == taken || !m_notes) return;
        m_notes->append(QStringLiteral("[%1] %2=%3 is outside its range: %4 is used")
                            .arg(section, key, found, taken));
    }

  private:
    QStringList* m_notes;
};

void keepInRange(PlayoutSettings& s, QStringList* notes) {
    RangeKeeper k(notes);
    k.clamp(s.mixi, 0, 9, kMix, QStringLiteral("seconds"));
    k.clamp(s.FDel, 0, 5, kMix, QStringLiteral("fade speed"));
    k.clamp(s.GDel, 0, 5, kMix, QStringLiteral("spot fade speed"));
    k.clamp(s.prin, 0, 5, kMix, QStringLiteral("tolerance"));
    k.clamp(s.mixtype, 0, 15, kMixer, QStringLiteral("fader"));
    k.clamp(s.MAXsong, 1, 15, kProgram, QStringLiteral("song length"));
    k.clamp(s.Shma, 10, 60, kProgram, QStringLiteral("jingle length"));
    k.clamp(s.BUFsize, 32, 20000, kCard, QStringLiteral("buffer size"));
    k.clamp(s.BUFnum, 2, 500, kCard, QStringLiteral("number of buffers"));
    k.clamp(s.device, 0, 255, kCard, QStringLiteral("device"));
    if (s.callback != QLatin1String("Thread") && s.callback != QLatin1String("Window")) {
        k.note(kCard, QStringLiteral("callback"), s.callback, QStringLiteral("Window"));
        s.callback = QStringLiteral("Window");
    }
    for (int t = 0; t < 2; ++t) {
        MusicTimerRow& r = s.timer[std::size_t(t)];
        const QString section = timerSection(t);
        k.wrap(r.onHour, 23, section, QStringLiteral("on hour"));
        k.wrap(r.onMinute, 59, section, QStringLiteral("on minute"));
        k.wrap(r.offHour, 23, section, QStringLiteral("off hour"));
        k.wrap(r.offMinute, 59, section, QStringLiteral("off minute"));
    }
    k.clamp(s.CDfade, 0, 255, kJingles, QStringLiteral("volume"));
    // The range of automatic jingles keeps 0 <= from <= to <= 9, as its edits do.
    const QString to = s.TOtr, from = s.FROMtr;
    int toSlot = std::clamp(s.toSlot(), -1, 10), fromSlot = std::clamp(s.fromSlot(), -1, 10);
    if (toSlot > 9) toSlot = fromSlot;
    if (toSlot < std::max(fromSlot, 0)) toSlot = 9;
    if (fromSlot < 0) fromSlot = toSlot;
    if (fromSlot > toSlot) fromSlot = 0;
    if (toSlot != s.toSlot()) {
        s.TOtr = QString::number(toSlot);
        k.note(kJingles, QStringLiteral("enable to"), to, s.TOtr);
    }
    if (fromSlot != s.fromSlot()) {
        s.FROMtr = QString::number(fromSlot);
        k.note(kJingles, QStringLiteral("enable from"), from, s.FROMtr);
    }
    for (int n = 0; n < 6; ++n)
        k.wrap(s.autoJingle[std::size_t(n)].minute, 59, kJingles, QStringLiteral("number %1").arg(n + 1));
    k.clamp(s.silenceThreshold, -90, -20, kDeadAir, QStringLiteral("threshold"));
    k.clamp(s.silenceSeconds, 2, 60, kDeadAir, QStringLiteral("seconds"));
    using P = PlayoutSettings;
    k.clamp(s.musicTarget, P::kLowestTarget, P::kHighestTarget, kLoudness, QStringLiteral("music target"));
    k.clamp(s.commercialsTarget, P::kLowestTarget, P::kHighestTarget, kLoudness,
            QStringLiteral("commercials target"));
    k.clamp(s.jinglesTarget, P::kLowestTarget, P::kHighestTarget, kLoudness,
            QStringLiteral("jingles target"));
    k.clamp(s.truePeakCeiling, P::kLowestCeiling, P::kHighestCeiling, kLoudness,
            QStringLiteral("true peak ceiling"));
}

} // namespace

double PlayoutSettings::loudnessTarget(quint8 kind) const {
    switch (kind) {
    case kCommercial:
        return commercialsTarget;
    case kJingle:
        return jinglesTarget;
    default:
        return musicTarget;
    }
}

double loudnessGainDb(double integrated, double truePeak, double target, double ceiling) {
    if (!std::isfinite(integrated)) return 0;
    double gain = target - integrated;
    if (std::isfinite(truePeak) && truePeak + gain > ceiling) gain = ceiling - truePeak;
    return gain;
}

PlayoutSettings readPlayoutSettings(const IniFile& ini, const QString& folder, QStringList* adjusted) {
    PlayoutSettings s;
    s.mixi = numberText(ini, kMix, QStringLiteral("seconds"), s.mixi);
    s.FDel = numberText(ini, kMix, QStringLiteral("fade speed"), s.FDel);
    s.GDel = numberText(ini, kMix, QStringLiteral("spot fade speed"), s.GDel);
    s.prin = int(ini.readInteger(kMix, QStringLiteral("tolerance"), s.prin));
    s.mixtype = int(ini.readInteger(kMixer, QStringLiteral("fader"), s.mixtype));
    s.mute = ini.readBool(kMixer, QStringLiteral("mute"), s.mute);
    s.Moff = ini.readBool(kProgram, QStringLiteral("music"), s.Moff);
    s.MANUALplay = ini.readBool(kProgram, QStringLiteral("manual spot"), s.MANUALplay);
    s.soff = ini.readBool(kProgram, QStringLiteral("spot"), s.soff);
    s.UNDO = ini.readBool(kProgram, QStringLiteral("undo"), s.UNDO);
    s.MAXsong = int(ini.readInteger(kProgram, QStringLiteral("song length"), s.MAXsong));
    s.MUstop = ini.readBool(kProgram, QStringLiteral("cut music"), s.MUstop);
    s.Shma = numberText(ini, kProgram, QStringLiteral("jingle length"), s.Shma);
    s.BUFsize = int(ini.readInteger(kCard, QStringLiteral("buffer size"), s.BUFsize));
    s.BUFnum = int(ini.readInteger(kCard, QStringLiteral("number of buffers"), s.BUFnum));
    s.device = int(ini.readInteger(kCard, QStringLiteral("device"), s.device));
    s.callback = ini.readString(kCard, QStringLiteral("callback"), s.callback);
    s.maximized = ini.readBool(kBitmaps, QStringLiteral("maximized"), s.maximized);
    s.logo = ini.readString(kBitmaps, QStringLiteral("logo"), folder + QStringLiteral("/images/kvr.bmp"));
    s.spotTime = ini.readString(kBitmaps, QStringLiteral("spot time"),
                                folder + QStringLiteral("/images/spottime.bmp"));
    s.lastSpot = ini.readString(kBitmaps, QStringLiteral("last spot"),
                                folder + QStringLiteral("/images/lastspot.bmp"));
    for (int t = 0; t < 2; ++t) { // "on" of both timers, then "off" of both, then the times
        s.timer[std::size_t(t)].on = ini.readBool(timerSection(t), QStringLiteral("on"), false);
    }
    for (int t = 0; t < 2; ++t)
        s.timer[std::size_t(t)].off = ini.readBool(timerSection(t), QStringLiteral("off"), false);
    for (int t = 0; t < 2; ++t) {
        MusicTimerRow& r = s.timer[std::size_t(t)];
        r.onHour = ini.readString(timerSection(t), QStringLiteral("on hour"), r.onHour);
        r.onMinute = ini.readString(timerSection(t), QStringLiteral("on minute"), r.onMinute);
    }
    for (int t = 0; t < 2; ++t) {
        MusicTimerRow& r = s.timer[std::size_t(t)];
        r.offHour = ini.readString(timerSection(t), QStringLiteral("off hour"), r.offHour);
        r.offMinute = ini.readString(timerSection(t), QStringLiteral("off minute"), r.offMinute);
    }
    s.CDfade = int(ini.readInteger(kJingles, QStringLiteral("volume"), s.CDfade));
    s.RAND = ini.readBool(kJingles, QStringLiteral("random"), s.RAND);
    s.AllA = ini.readBool(kJingles, QStringLiteral("enable tracks"), s.AllA);
    s.TOtr = numberText(ini, kJingles, QStringLiteral("enable to"), s.TOtr);
    s.FROMtr = numberText(ini, kJingles, QStringLiteral("enable from"), s.FROMtr);
    for (int n = 0; n < 6; ++n) {
        AutoJingleTime& a = s.autoJingle[std::size_t(n)];
        a.enabled = ini.readBool(kJingles, QStringLiteral("set %1").arg(n + 1), a.enabled);
        a.minute = numberText(ini, kJingles, QStringLiteral("number %1").arg(n + 1), a.minute);
    }
    s.jinglesTab = ini.readBool(kJingles, QStringLiteral("jingles tab"), s.jinglesTab);
    s.silenceDetector = ini.readBool(kDeadAir, QStringLiteral("detector"), s.silenceDetector);
    s.silenceThreshold = int(ini.readInteger(kDeadAir, QStringLiteral("threshold"), s.silenceThreshold));
    s.silenceSeconds = int(ini.readInteger(kDeadAir, QStringLiteral("seconds"), s.silenceSeconds));
    s.fallbackKind = ini.readString(kDeadAir, QStringLiteral("fallback kind"), s.fallbackKind);
    // A radio.ini from before the loudness keys reads as a new one: the gain on the air is on, and no item
    // is ever brought above the true peak ceiling.
    s.loudnessEnabled = ini.readBool(kLoudness, QStringLiteral("enabled"), s.loudnessEnabled);
    s.musicTarget = decimal(ini, kLoudness, QStringLiteral("music target"), s.musicTarget);
    s.commercialsTarget = decimal(ini, kLoudness, QStringLiteral("commercials target"), s.commercialsTarget);
    s.jinglesTarget = decimal(ini, kLoudness, QStringLiteral("jingles target"), s.jinglesTarget);
    s.truePeakCeiling = decimal(ini, kLoudness, QStringLiteral("true peak ceiling"), s.truePeakCeiling);
    // Times are compared as two-digit texts: a time stored with one digit is brought to two.
    for (MusicTimerRow& r : s.timer)
        for (QString* t : {&r.onHour, &r.onMinute, &r.offHour, &r.offMinute})
            *t = DO2str(t->trimmed());
    for (AutoJingleTime& a : s.autoJingle)
        a.minute = DO2str(a.minute.trimmed());
    keepInRange(s, adjusted);
    return s;
}

void writePlayoutSettings(IniFile& ini, const PlayoutSettings& s, const QString& cpuType) {
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    const auto n = [](int v) { return QString::number(v); };
    QList<IniFile::Change> c;
    c.append({kMix, QStringLiteral("seconds"), s.mixi});
    c.append({kMix, QStringLiteral("fade speed"), s.FDel});
    c.append({kMix, QStringLiteral("spot fade speed"), s.GDel});
    c.append({kMix, QStringLiteral("tolerance"), n(s.prin)});
    c.append({kMixer, QStringLiteral("fader"), n(s.mixtype)});
    c.append({kMixer, QStringLiteral("mute"), b(s.mute)});
    c.append({kProgram, QStringLiteral("music"), b(s.Moff)});
    c.append({kProgram, QStringLiteral("manual spot"), b(s.MANUALplay)});
    c.append({kProgram, QStringLiteral("spot"), b(s.soff)});
    c.append({kProgram, QStringLiteral("undo"), b(s.UNDO)});
    c.append({kProgram, QStringLiteral("song length"), n(s.MAXsong)});
    c.append({kProgram, QStringLiteral("cut music"), b(s.MUstop)});
    c.append({kProgram, QStringLiteral("jingle length"), s.Shma});
    c.append({kCard, QStringLiteral("buffer size"), n(s.BUFsize)});
    c.append({kCard, QStringLiteral("number of buffers"), n(s.BUFnum)});
    c.append({kCard, QStringLiteral("device"), n(s.device)});
    c.append({kCard, QStringLiteral("callback"), s.callback});
    c.append({kBitmaps, QStringLiteral("maximized"), b(s.maximized)});
    c.append({kBitmaps, QStringLiteral("logo"), s.logo});
    c.append({kBitmaps, QStringLiteral("spot time"), s.spotTime});
    c.append({kBitmaps, QStringLiteral("last spot"), s.lastSpot});
    for (int t = 0; t < 2; ++t)
        c.append({timerSection(t), QStringLiteral("on"), b(s.timer[std::size_t(t)].on)});
    for (int t = 0; t < 2; ++t)
        c.append({timerSection(t), QStringLiteral("off"), b(s.timer[std::size_t(t)].off)});
    for (int t = 0; t < 2; ++t) {
        c.append({timerSection(t), QStringLiteral("on hour"), s.timer[std::size_t(t)].onHour});
        c.append({timerSection(t), QStringLiteral("on minute"), s.timer[std::size_t(t)].onMinute});
    }
    for (int t = 0; t < 2; ++t) {
        c.append({timerSection(t), QStringLiteral("off hour"), s.timer[std::size_t(t)].offHour});
        c.append({timerSection(t), QStringLiteral("off minute"), s.timer[std::size_t(t)].offMinute});
    }
    c.append({QStringLiteral("System"), QStringLiteral("CPUtype"), cpuType});
    c.append({kJingles, QStringLiteral("volume"), n(s.CDfade)});
    c.append({kJingles, QStringLiteral("random"), b(s.RAND)});
    c.append({kJingles, QStringLiteral("enable tracks"), b(s.AllA)});
    c.append({kJingles, QStringLiteral("enable from"), s.FROMtr});
    c.append({kJingles, QStringLiteral("enable to"), s.TOtr});
    for (int k = 0; k < 6; ++k) {
        c.append({kJingles, QStringLiteral("set %1").arg(k + 1), b(s.autoJingle[std::size_t(k)].enabled)});
        c.append({kJingles, QStringLiteral("number %1").arg(k + 1), s.autoJingle[std::size_t(k)].minute});
    }
    c.append({kJingles, QStringLiteral("jingles tab"), b(s.jinglesTab)});
    c.append({kDeadAir, QStringLiteral("detector"), b(s.silenceDetector)});
    c.append({kDeadAir, QStringLiteral("threshold"), n(s.silenceThreshold)});
    c.append({kDeadAir, QStringLiteral("seconds"), n(s.silenceSeconds)});
    c.append({kDeadAir, QStringLiteral("fallback kind"), s.fallbackKind});
    const auto d = [](double v) { return QString::number(v, 'g', 6); };
    c.append({kLoudness, QStringLiteral("enabled"), b(s.loudnessEnabled)});
    c.append({kLoudness, QStringLiteral("music target"), d(s.musicTarget)});
    c.append({kLoudness, QStringLiteral("commercials target"), d(s.commercialsTarget)});
    c.append({kLoudness, QStringLiteral("jingles target"), d(s.jinglesTarget)});
    c.append({kLoudness, QStringLiteral("true peak ceiling"), d(s.truePeakCeiling)});
    ini.write(c);
}

} // namespace veltra::engine
