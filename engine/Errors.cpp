/*
 * Turns failures into user text: a file error's code becomes its message when the exception is
 * built, and any caught exception later yields its text.
 */
#include "Errors.h"

#include <new>

#include "files/ErrorCodes.h"

namespace zivore {

std::string IoErrorText(int code) {
    switch (code) {
    case codes::kFileNotFound:
        return "File not found";
    case codes::kPathNotFound:
        return "Invalid filename";
    case codes::kTooManyOpenFiles:
        return "Too many open files";
    case codes::kAccessDenied:
        return "File access denied";
    case codes::kFileTooLarge:
        return "File too large";
    case codes::kIoDevice:
        return "Read or write error on the device";
    case codes::kCannotResolveName:
        return "Too many symbolic links in the name";
    default:
        // Sharing and disk-full codes have no case above, so 112 gives "I/O error 112".
        return "I/O error " + std::to_string(code);
    }
}

std::string ErrorMessageOf(std::exception_ptr error) {
    try {
        // Rethrowing is the only way to reach the held object's type; the pointer must not be
        // null.
        std::rethrow_exception(std::move(error));
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        // Must follow the two handlers above, whose types derive from this one.
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace zivore
