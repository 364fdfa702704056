/*
 * Turns a caught exception into the text, line and column that a user is shown. ReportError starts
 * from the exception's own message and lets its type decide what is added: a reason in brackets
 * from Explanation for an I/O error, a position for another Exception that carries a place. For a
 * path that was not found, Explanation asks MissingFolder which folder to name.
 */
#include "CliMessages.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "CliNames.h"
#include "Errors.h"
#include "PlatformConsole.h"
#include "PlatformFiles.h"
#include "files/ErrorCodes.h"
#include "number/DecimalText.h"
#include "run/SourcePlace.h"

namespace zivore::cli {
namespace {

// Starts with the closing quote of the word, so it serves both as the ending to look for and as
// the tail of the rebuilt message.
constexpr std::string_view kNotANumber = "' is not a valid floating point value";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// What a code means where its number alone says nothing a user can act on.
std::string Explanation(int code, const std::string& source, const std::string* destination) {
    switch (code) {
    case codes::kSharingViolation:
        if (destination == nullptr) return "the source changed while it was read";
        if (DestinationKey(source) == DestinationKey(*destination)) return "the destination is the source";
        return "the source or the destination is held by another program, or the source changed while it was read";
    case codes::kPathNotFound: {
        // Stays empty when every folder exists, and the message then gets no reason.
        const std::string folder = MissingFolder(destination != nullptr ? *destination : source);
        if (folder.empty()) return {};
        const std::string shown = ShownName(folder);
        return "no folder " + (shown == folder ? "'" + folder + "'" : shown);
    }
    case codes::kNotForWriting:
        return "it is neither a file, a pipe nor a device";
    case codes::kBrokenPipe:
        return "the program reading the pipe has closed it";
    case codes::kDiskFull:
        return "the disk is full";
    case codes::kInvalidName:
        return "the name holds a character that no file name may hold";
    case codes::kNameTooLong:
        return "the name is longer than the system allows";
    default:
        return {};
    }
}

}  // namespace

// Tests each leading part of the path from the left and returns the first that is not a folder:
// "a/b/c.obj" gives "a/b" if only "a" exists. The last name has no separator after it and is not
// tested.
std::string MissingFolder(const std::string& path) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t separator = path.find_first_of(kPathSeparators, at);
        if (separator == std::string::npos) return {};
        // A leading separator (the root) or a run of them names no folder of its own.
        if (separator > 0 && std::strchr(kPathSeparators, path[separator - 1]) == nullptr) {
            std::string folder = path.substr(0, separator);
            if (KindOfEntry(folder) != EntryKind::Folder) return folder;
        }
        at = separator + 1;
    }
}

// `error` must hold an exception, since rethrowing a null one is undefined; `destination` may be
// null.
ErrorReport ReportError(const std::exception_ptr& error,
                        const std::string& source,
                        const std::string* destination,
                        const TextFileRecord& sourceRecord) {
    std::string message = ErrorMessageOf(error);
    std::string extra;
    ErrorReport report;
    try {
        std::rethrow_exception(error);
    } catch (const EInOutError& e) {
        extra = Explanation(e.Code(), source, destination);
    } catch (const Exception& e) {
        if (std::optional<SourcePlace> place = e.Place()) {
            // Line and column are taken below even if this test fails; only the message depends on
            // it.
            if (LocatePlace(sourceRecord, *place) && !place->word.empty() && EndsWith(message, kNotANumber)) {
                // The word as the file holds it, such as "+inf" where the
                // number read stopped after its "+".
                message = "'" + QuoteNumberText(place->word) + std::string(kNotANumber);
            }
            report.line = place->line;
            report.column = place->column;
        }
    } catch (...) {
        // Its message says all there is.
    }
    report.text = ErrorBoxText(message);
    if (!extra.empty()) {
        // Keeps a final full stop last: "Write failed." becomes "Write failed (the disk is full)."
        if (!report.text.empty() && report.text.back() == '.') {
            report.text.insert(report.text.size() - 1, " (" + extra + ")");
        } else {
            report.text += " (" + extra + ")";
        }
    }
    return report;
}

}  // namespace zivore::cli
