// A data folder for the program editor's tests: an installation with a pinned date format, library rows
// made by the test, day files written directly, and a host that records the pauses and reloads.
#pragma once

#include "common/libraryrow.h"
#include "common/schedule.h"
#include "playout/editor/programmodel.h"
#include "support/tempdir.h"

#include <QDir>
#include <QStringList>
#include <memory>

namespace veltra::editor::test {

inline const QDate kToday(2026, 12, 14);

// Records what the model asks of the air: every SETenv and reload, and whether the tick is on.
class RecordingHost : public EditorHost {
  public:
    void SETenv(bool on) override {
        tickOn = on;
        calls << (on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    void reloadToday(DayKind kind) override {
        calls << (kind == DayKind::Music ? QStringLiteral("reload mus") : QStringLiteral("reload spt"));
        if (tickOn) reloadsWhileTicking++;
    }
    QDate today() const override { return day; }

    QDate day = kToday;
    bool tickOn = true;
    int reloadsWhileTicking = 0;
    QStringList calls;
};

inline LibraryRow row(qint32 key, int seconds = 60, const QString& title = {}) {
    LibraryRow r;
    r.Aa = key;
    r.Title = title.isEmpty() ? QStringLiteral("Song %1").arg(key) : title;
    r.Artist = QStringLiteral("Artist %1").arg(key);
    r.Kind = QStringLiteral("Pop");
    r.Start = 1000;
    r.End = 1000 + seconds * 1000;
    r.Filename = QStringLiteral("/music/%1.wav").arg(key);
    return r;
}

inline ScheduleRecord record(qint32 key, int hh, int mm, int seconds = 60, quint8 next = 0) {
    ScheduleRecord r = SETaTRACK(row(key, seconds), QStringLiteral("%1").arg(hh, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("%1").arg(mm, 2, 10, QLatin1Char('0')), next != 0);
    return r;
}

class EditorFolder {
  public:
    EditorFolder() : installation(dir.path(), QStringLiteral("dd/MM/yyyy")) {}

    QString data(const QString& name) const { return installation.dataFolder() + QLatin1Char('/') + name; }
    QString day(const QDate& d, DayKind k) const { return installation.dayFilePath(d, k); }
    void write(const QString& path, const QList<ScheduleRecord>& records) const {
        QDir().mkpath(installation.dataFolder());
        writeDayFile(path, records);
    }
    QList<ScheduleRecord> read(const QString& path) const {
        auto f = readDayFile(path);
        return f ? f->records : QList<ScheduleRecord>{};
    }
    QList<qint32> keys(const QString& path) const {
        QList<qint32> k;
        for (const ScheduleRecord& r : read(path))
            k << r.key;
        return k;
    }
    // A model on this folder showing `date`'s program of `kind`.
    std::unique_ptr<ProgramModel> model(DayKind kind = DayKind::Music, const QDate& date = kToday) {
        auto m = std::make_unique<ProgramModel>(installation, host);
        m->show(date, kind);
        return m;
    }

    veltra::test::TempFolder dir;
    Installation installation;
    RecordingHost host;
};

} // namespace veltra::editor::test
