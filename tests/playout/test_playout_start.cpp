// The start of the real playout program when a file it reads at start is no plain file it can read: a
// FIFO, a folder, a file of another user that only he may read. The air starts on the defaults within
// seconds (plays in history.kvr) and errors.log says why; nothing waits on the file or on a click.
#include "support/nowait.h"
#include "support/playoutprocess.h"

#include <functional>
#include <pwd.h>

namespace veltra::test {
namespace {

constexpr int kAirStartsMs = 20000; // a deadline for "starts at all", far above the few seconds it takes
// Songs of 6 s: with the mix's 5 s the second play follows the first after a second, so that the wait for
// it is the program's start and not the length of a song.
constexpr int kSongSeconds = 6;

// The user "nobody", for a radio.ini that belongs to another user; none when this process cannot give
// its child another user.
std::optional<PlayoutProcess::User> otherUser() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) return std::nullopt;
    return PlayoutProcess::User{pw->pw_uid, pw->pw_gid};
}

// Gives the installation to `user`, every file and folder in it.
void giveTo(const QString& folder, const PlayoutProcess::User& user) {
    QProcess chown;
    chown.start(QStringLiteral("chown"),
                {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(user.uid).arg(user.gid), folder});
    ASSERT_TRUE(chown.waitForFinished(10000) && chown.exitCode() == 0);
}

TEST(PlayoutStart, TheAirStartsWithinSecondsWhateverStandsWhereAFileBelongs) {
    struct Case {
        const char* name;
        std::function<void(PlayoutInstallation&)> make;
        const char* logged; // a part of the line errors.log gets; none: errors.log is itself the odd file
        bool asOtherUser = false;
    };
    const auto ini = [](PlayoutInstallation& i) { return i.file(QStringLiteral("radio.ini")); };
    const Case cases[] = {
        {"radio.ini is a FIFO", [&](PlayoutInstallation& i) { makeFifo(ini(i)); },
         "radio.ini: cannot open it for reading: it is not a regular file"},
        {"radio.ini is a folder", [&](PlayoutInstallation& i) { QDir().mkpath(ini(i)); },
         "radio.ini: cannot open it for reading: it is not a regular file"},
        {"radio.ini belongs to another user, mode 600",
         [&](PlayoutInstallation& i) {
             writeAll(ini(i), "[Mix Settings]\nseconds=3\n");
             // Run as another user, the program cannot read the station user's file; run as this user,
             // a file nobody may read stands for it.
             ::chmod(QFile::encodeName(ini(i)).constData(), otherUser() ? 0600 : 0000);
         },
         "radio.ini: cannot open it for reading: Permission denied", true},
        {"stream.pass is a FIFO",
         [](PlayoutInstallation& i) {
             i.stream(9, QStringLiteral("/live"), QStringLiteral("x"));
             QFile::remove(i.file(QStringLiteral("stream.pass")));
             makeFifo(i.file(QStringLiteral("stream.pass")));
         },
         "stream.pass is no regular file"},
        {"errors.log is a FIFO, radio.ini a folder",
         [&](PlayoutInstallation& i) {
             QDir().mkpath(ini(i));
             makeFifo(i.file(QStringLiteral("errors.log")));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayoutInstallation station(kSongSeconds);
        c.make(station);
        std::optional<PlayoutProcess::User> user;
        if (c.asOtherUser && (user = otherUser())) {
            const QString file = ini(station);
            giveTo(station.folder(), *user);
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0); // the station user's
        }
        QElapsedTimer t;
        t.start();
        PlayoutProcess playout(station.folder(), user);
        ASSERT_TRUE(playout.waitForPlays(2, kAirStartsMs))
            << "the air did not start: " << playout.ending().toStdString();
        std::printf("%s: the second play logged %lld ms after the start\n", c.name,
                    static_cast<long long>(t.elapsed()));
        if (c.logged) {
            EXPECT_TRUE(playout.waitForError(QString::fromLatin1(c.logged), 10000))
                << playout.errors().toStdString();
            EXPECT_EQ(playout.errors().count(QString::fromLatin1(c.logged)), 1)
                << "said once: " << playout.errors().toStdString();
        }
        EXPECT_TRUE(playout.running()) << playout.ending().toStdString();
        // A shutdown's signal ends it without waiting for anyone, whatever it could not save.
        QElapsedTimer stopping;
        stopping.start();
        EXPECT_TRUE(playout.stop()) << "killed: it did not end within 10 s of SIGTERM";
        std::printf("%s: ended %lld ms after SIGTERM\n", c.name, static_cast<long long>(stopping.elapsed()));
    }
}

} // namespace
} // namespace veltra::test
