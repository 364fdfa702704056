#include "platform/Processors.h"

#include "platform/win32/WindowsApi.h"

#include <bit>
#include <cstdint>
#include <thread>

namespace zivore {

unsigned AvailableProcessors() {
    // The processors of the process's own group that it may run on.
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) != 0) {
        const int count = std::popcount(static_cast<std::uint64_t>(processMask));
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

}  // namespace zivore
