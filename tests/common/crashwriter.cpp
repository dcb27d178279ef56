// crashwriter KIND FOLDER FIRST PARENT: the helper program of the crash-safety test. Runs the writer KIND
// (crashwriters.h) over the installation FOLDER from step FIRST on, for ever, and reports on its standard
// output, as 8-byte integers in the machine's order, -1 once the writer is open and then the number of
// the last step of every write that has returned. The test kills it at a random moment.
//
// It ends by itself when its parent (the test, process PARENT) goes: it asks the system for SIGKILL then,
// a report to a closed pipe ends it, and it stops after a minute in any case.
#include "crashwriters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void report(qint64 value) {
    // One write of 8 bytes to a pipe is atomic: the test reads whole reports only.
    const char* p = reinterpret_cast<const char*>(&value);
    size_t left = sizeof value;
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) std::_Exit(4); // the test is gone
        p += n;
        left -= size_t(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: crashwriter KIND FOLDER FIRST PARENT\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != pid_t(std::atoll(argv[4]))) return 5; // the parent went before we asked
    QCoreApplication app(argc, argv);                        // the SQL drivers are plug-ins
    try {
        const auto writer =
            veltra::test::crash::makeWriter(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        if (!writer) {
            std::fprintf(stderr, "crashwriter: no writer \"%s\"\n", argv[1]);
            return 2;
        }
        report(-1);
        QElapsedTimer running;
        running.start();
        for (qint64 n = std::atoll(argv[3]); running.elapsed() < 60000;) {
            n = writer->write(n);
            report(n - 1);
        }
        return 6;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crashwriter %s: %s\n", argv[1], e.what());
        return 3;
    }
}
