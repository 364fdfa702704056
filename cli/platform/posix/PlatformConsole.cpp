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

void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands) { return operands; }

}  // namespace zivore::cli
