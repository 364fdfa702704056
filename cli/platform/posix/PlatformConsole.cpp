#include "PlatformConsole.h"

#include <unistd.h>

#include <csignal>

namespace zivore::cli {

void PrepareConsole(int& /*argc*/, char**& /*argv*/) {
    // A reader of standard output that goes early (zivore-cli ... | head)
    // must not end a batch: its writes fail instead and are dropped.
    std::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace zivore::cli
