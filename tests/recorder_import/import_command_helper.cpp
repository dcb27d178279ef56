// `recorder --import` as a program of its own for the tests: the installation is the working directory.
// With VELTRA_TEST_FILE_LIMIT set, no file of this process may grow beyond that many bytes, which is how
// the test fills the disk under the library.
#include "recorder/import/importcommand.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (const char* limit = std::getenv("VELTRA_TEST_FILE_LIMIT")) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        const rlim_t bytes = rlim_t(std::strtoull(limit, nullptr, 10));
        const rlimit r{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &r);
    }
    QCoreApplication app(argc, argv);
    return veltra::rec::runImportCommand(app.arguments().mid(1));
}
