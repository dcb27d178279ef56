// The real playout program in a child process, in an installation made by the test: a few tone songs in
// a real library and today's and tomorrow's music programs of one zone at 00:00 that goes round them, on
// the null output (paced by the clock, nothing heard), with no sound server and the offscreen platform.
// What the tests look at is what a station sees: whether the process still runs (and how it ended if
// not), its play log (history.kvr) and its errors.log.
#pragma once

#include "audio/audiotestutil.h"
#include "common/history.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/schedule.h"
#include "support/tempdir.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::test {

class PlayoutInstallation {
  public:
    static constexpr int kSongSeconds = 10;

    // songSeconds: the length of every song (the next one starts the mix's 5 seconds before a song ends).
    explicit PlayoutInstallation(int songSeconds = kSongSeconds)
        : m_installation(m_dir.path(), QStringLiteral("dd/MM/yyyy")) {
        QDir().mkpath(file(QStringLiteral("data")));
        QDir().mkpath(file(QStringLiteral("audio")));
        QList<ScheduleRecord> zone;
        {
            LibraryDatabase db(m_dir.path());
            QList<ScheduleRecord> songs;
            for (int n = 0; n < 3; ++n) {
                const QString wav = file(QStringLiteral("audio/song%1.wav").arg(n));
                EXPECT_TRUE(audio::test::writeWav16(wav.toStdString(), 44100, 2, int64_t(songSeconds) * 44100,
                                                    audio::test::sine(400 + 150 * n, 44100)));
                LibraryRow row;
                row.Title = QStringLiteral("Song %1").arg(n);
                row.Artist = QStringLiteral("Artist %1").arg(n);
                row.Kind = QStringLiteral("Pop");
                row.End = songSeconds * 1000;
                row.Filename = wav;
                row.Year = 2020;
                row.Aa = db.append(row);
                songs.append(SETaTRACK(row, QStringLiteral("00"), QStringLiteral("00"), false));
            }
            for (int round = 0; round < 4; ++round)
                zone.append(songs);
        }
        const QDate today = QDate::currentDate();
        for (const QDate& d : {today, today.addDays(1)})
            writeDayFile(m_installation.dayFilePath(d, DayKind::Music), zone);
    }

    QString folder() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.file(name); }
    const Installation& installation() const { return m_installation; }

    // The first stream of radio.ini, switched on, to host:port and mount, with its password in
    // stream.pass (mode 600).
    void stream(int port, const QString& mount, const QString& password) {
        writeAll(file(QStringLiteral("radio.ini")),
                 QStringLiteral("[Streaming]\nenabled=1\nserver=127.0.0.1\nport=%1\nmount=%2\nformat=mp3\n"
                                "bitrate=128\n")
                     .arg(port)
                     .arg(mount)
                     .toUtf8());
        writeAll(file(QStringLiteral("stream.pass")), password.toUtf8() + '\n');
        ::chmod(QFile::encodeName(file(QStringLiteral("stream.pass"))).constData(), 0600);
    }

  private:
    TempFolder m_dir;
    Installation m_installation;
};

class PlayoutProcess {
  public:
    // A user to run as (only a process running as root can give its child another user).
    struct User {
        uid_t uid;
        gid_t gid;
    };

    explicit PlayoutProcess(const QString& folder, std::optional<User> user = {}) : m_folder(folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELTRA_OUTPUT"), QStringLiteral("null"));
        // No sound server: the live input's connection fails at once instead of finding one.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + folder + QStringLiteral("/no-server"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        if (user) {
            const User u = *user;
            m_process.setChildProcessModifier([u] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(u.gid) != 0 || ::setuid(u.uid) != 0)
                    ::_exit(126);
            });
        }
        m_process.start(
            QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/playout/app/playout"), {});
        EXPECT_TRUE(m_process.waitForStarted(10000));
    }
    ~PlayoutProcess() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    PlayoutProcess(const PlayoutProcess&) = delete;
    PlayoutProcess& operator=(const PlayoutProcess&) = delete;

    bool running() {
        m_process.waitForFinished(0);
        return m_process.state() != QProcess::NotRunning;
    }
    // How it ended ("exit 0", "killed by signal 13": a crash exit's code is the signal), and what it said.
    QString ending() {
        if (running()) return QStringLiteral("still running");
        m_err += QString::fromLocal8Bit(m_process.readAllStandardError());
        return (m_process.exitStatus() == QProcess::CrashExit
                    ? QStringLiteral("killed by signal %1").arg(m_process.exitCode())
                    : QStringLiteral("exit %1").arg(m_process.exitCode())) +
               QStringLiteral("; stderr: ") + m_err;
    }

    // The plays in history.kvr so far.
    int plays() const {
        const auto file = readHistoryFile(m_folder + QStringLiteral("/history.kvr"));
        return file ? int(file->records.size()) : 0;
    }
    // Waits until history.kvr holds at least n plays, while the program runs; false when it does not in ms.
    bool waitForPlays(int n, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && running()) {
            if (plays() >= n) return true;
            QThread::msleep(100);
        }
        return plays() >= n;
    }

    // errors.log as it is now.
    QString errors() const { return QString::fromUtf8(readAll(m_folder + QStringLiteral("/errors.log"))); }
    // Waits until errors.log holds a line with `part`; false when it does not in ms.
    bool waitForError(const QString& part, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (errors().contains(part)) return true;
            QThread::msleep(100);
        }
        return errors().contains(part);
    }

    // Ends the program (as the system would at shutdown), when it still runs. False when it had to be
    // killed: it did not end within 10 s of the signal.
    bool stop() {
        if (m_process.state() == QProcess::NotRunning) return true;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
            return false;
        }
        return true;
    }

  private:
    QString m_folder;
    QProcess m_process;
    QString m_err;
};

} // namespace veltra::test
