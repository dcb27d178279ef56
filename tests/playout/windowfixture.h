// A small station for the window tests: an installation folder with tone tracks in a real library
// database, a producer's jingle list, today's programs, and the engine on a virtual clock under the
// playout window. The prompts are scripted: they note every message and answer from a queue.
#pragma once

#include "audio/audiotestutil.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/librarylookup.h"
#include "common/schedule.h"
#include "playout/engine/virtualstation.h"
#include "playout/window/mainform.h"
#include "playout/window/onair.h"
#include "playout/window/prompts.h"
#include "support/tempdir.h"
#include "support/tonetrack.h"

#include <QApplication>
#include <QDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QLatin1Char('|')).toStdString() << ']';
}

namespace veltra::playout::test {

class ScriptedPrompts final : public Prompts {
  public:
    std::deque<bool> answers; // for confirm(); Yes when empty
    QStringList asked, told;
    QString picture;
    std::function<void()> onConfirm; // runs at every question, before it is answered
    bool confirm(QWidget*, const QString& text) override {
        asked.append(text);
        if (onConfirm) onConfirm();
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void inform(QWidget*, const QString& text) override { told.append(text); }
    void warn(QWidget*, const QString& text) override { told.append(text); }
    QString pictureFile(QWidget*, const QString&) override { return picture; }
};

inline QDateTime at(int hh, int mm, int ss = 0) {
    return QDateTime(QDate(2026, 12, 14), QTime(hh, mm, ss));
}

class WindowStation {
  public:
    WindowStation() : installation(dir.path(), QStringLiteral("dd/MM/yyyy")) {
        QDir().mkpath(dir.file(QStringLiteral("data")));
        db = std::make_unique<LibraryDatabase>(dir.path());
        for (const char* k : {"Pop", "Spot", "Jingle"})
            db->addKind(QString::fromLatin1(k));
    }

    // A tone track in the library; returns its key.
    qint32 track(const QString& title, const QString& artist, const QString& kind, double seconds,
                 double freq, qint32 start = 0) {
        return veltra::test::appendToneTrack(*db, dir.path(), ++m_files, title, artist, kind, seconds, freq, start);
    }

    // The usual station: four songs in a zone at 10:00, a break of two commercials at 10:05, a producer's
    // list with three jingles.
    void standard() {
        QList<ScheduleRecord> music, breaks;
        for (int n = 0; n < 4; ++n) {
            songs.append(track(QStringLiteral("Song %1").arg(n), QStringLiteral("Artist %1").arg(n),
                               QStringLiteral("Pop"), 40, 300 + 100 * n));
            music.append(
                SETaTRACK(*db->row(songs.last()), QStringLiteral("10"), QStringLiteral("00"), false));
        }
        for (int n = 0; n < 2; ++n) {
            spots.append(track(QStringLiteral("Spot %1").arg(n), QStringLiteral("Customer %1").arg(n),
                               QStringLiteral("Spot"), 8, 1200 + 100 * n));
            breaks.append(
                SETaTRACK(*db->row(spots.last()), QStringLiteral("10"), QStringLiteral("05"), false));
        }
        JingleList list;
        list.Titlos = QStringLiteral("Morning Show");
        for (int n = 0; n < 3; ++n) {
            jingles.append(track(QStringLiteral("Jingle %1").arg(n), QStringLiteral("VELTRA"),
                                 QStringLiteral("Jingle"), 4, 2000 + 200 * n));
            list.K[std::size_t(n)] = jingles.last();
        }
        // Slot 7 too, for the keypad's 7.
        list.K[7] = jingles.first();
        db->appendJingleList(list);
        writeDayFile(installation.dayFilePath(QDate(2026, 12, 14), DayKind::Music), music);
        writeDayFile(installation.dayFilePath(QDate(2026, 12, 14), DayKind::Commercials), breaks);
    }

    // The engine on a virtual clock from `start` with the window over it, activated; the window's own
    // timer stays off: the tests run the station.
    Tmainform& open(const QDateTime& start = at(10, 1)) {
        // The play log looks tracks up on its own thread, with a connection of its own, as on air.
        station = std::make_unique<engine::VirtualStation>(installation, start, libraryLookup(db->location()),
                                                           installation.historyPath());
        station->setDry(true);
        form = std::make_unique<Tmainform>(station->engine(), *station, *db, installation, live, prompts);
        form->FormActivate();
        form->setTicking(false);
        return *form;
    }

    // Runs the station for ms of virtual time, then shows its state.
    void run(qint64 ms) {
        station->run(ms);
        form->refresh();
    }

    engine::Engine& engine() { return station->engine(); }

    veltra::test::TempFolder dir;
    Installation installation;
    std::unique_ptr<LibraryDatabase> db;
    MemoryLiveInput live;
    ScriptedPrompts prompts;
    std::unique_ptr<engine::VirtualStation> station;
    std::unique_ptr<Tmainform> form;
    QList<qint32> songs, spots, jingles;

  private:
    int m_files = 0;
};

template <typename T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

} // namespace veltra::playout::test
