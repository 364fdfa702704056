#pragma once
// The texts of zivore-cli's error lines: the error box's text of an error,
// with what a user at a command line needs to act on it beside the bare
// numbers (the folder that is missing, what a system code means), and the
// line and column of a number in the source that the run could not take.
// The window shows the engine's texts alone.

#include <cstdint>
#include <exception>
#include <string>

#include "files/TextFileRecord.h"

namespace zivore::cli {

struct ErrorReport {
    // "Invalid filename (no folder 'out')."
    std::string text;
    // The line and column of the text in the source that raised the error,
    // both from 1; 0 when the error has no place or it cannot be found.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// The report of an error that ended a run (with the name it wrote to, ".obj"
// appended where the run appends it) or a read of `source` (destination
// null), whose record `sourceRecord` is still as the error left it.
ErrorReport ReportError(const std::exception_ptr& error,
                        const std::string& source,
                        const std::string* destination,
                        const TextFileRecord& sourceRecord);

// The first folder of the path before its last name that is not there (or
// is no folder), as the path writes it; empty when they all are.
std::string MissingFolder(const std::string& path);

}  // namespace zivore::cli
