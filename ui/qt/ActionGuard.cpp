#include "ActionGuard.h"

#include <cstdio>

#include "FormActions.h"

namespace zivore {

void ReportError(MessageBoxes& boxes, std::exception_ptr error) noexcept {
    try {
        boxes.Error(QString::fromUtf8(ErrorTextOf(std::move(error))));
    } catch (...) {
        // Showing the box failed too (most likely memory ran out): the action
        // still ends here, and the last place left to tell it is the terminal.
        std::fputs("zivore: an error occurred and could not be shown\n", stderr);
    }
}

}  // namespace zivore
