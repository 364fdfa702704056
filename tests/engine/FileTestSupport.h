#pragma once
// Small helpers shared by the tests that touch files.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../PortableMkdtemp.h"
#include "Errors.h"

namespace zivore {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The code of the EInOutError that `action` raises, or 0 when it raises none.
template <class Action>
int CodeOf(Action&& action) {
    try {
        action();
    } catch (const EInOutError& error) {
        return error.Code();
    }
    return 0;
}

}  // namespace zivore
