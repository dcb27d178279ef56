/*
 * Makes writes to a closed pipe or socket fail with EPIPE instead of ending the process.
 */
#include "common/brokenpipe.h"

#include <csignal>

namespace veltra {

bool ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

} // namespace veltra
