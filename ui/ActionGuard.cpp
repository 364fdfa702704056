#include "ActionGuard.h"

#include <cstdio>
#include <new>

#include "Errors.h"

namespace zivore {
namespace {

QString MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Exception& e) {
        return QString::fromUtf8(e.Message());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

void ReportError(MessageBoxes& boxes, std::exception_ptr error) noexcept {
    try {
        boxes.Error(ErrorBoxText(MessageOf(std::move(error))));
    } catch (...) {
        // Showing the box failed too (most likely memory ran out): the action
        // still ends here, and the last place left to tell it is the terminal.
        std::fputs("zivore: an error occurred and could not be shown\n", stderr);
    }
}

}  // namespace zivore
