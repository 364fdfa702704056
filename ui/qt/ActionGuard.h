#pragma once
// The guard around every event action: an error that ends an action is shown
// in the error box, the action ends there, and the program goes on. No
// exception may pass into Qt's event loop, so every slot body runs inside it.

#include <exception>
#include <utility>

#include "Messages.h"

namespace zivore {

// Shows the error held by `error` through boxes.Error(ErrorBoxText(message)):
// the Message() of the engine's errors, "Out of memory" for std::bad_alloc,
// what() of any other std::exception. Never throws.
void ReportError(MessageBoxes& boxes, std::exception_ptr error) noexcept;

template <class Body>
void Guarded(MessageBoxes& boxes, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        ReportError(boxes, std::current_exception());
    }
}

}  // namespace zivore
