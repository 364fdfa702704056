#pragma once
// Small helpers shared by the tests that touch files.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#ifdef _WIN32
#include <random>
#include <system_error>
#endif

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

#ifdef _WIN32
// POSIX's mkdtemp, for the tests' temporary folders: replaces the pattern's
// last six X by letters and creates that folder, or returns nullptr.
inline char* mkdtemp(char* pattern) {
    const std::size_t length = std::char_traits<char>::length(pattern);
    if (length < 6) {
        return nullptr;
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i) {
            pattern[i] = kLetters[random() % 36];
        }
        std::error_code error;
        if (std::filesystem::create_directory(pattern, error)) {
            return pattern;
        }
        if (error) {
            return nullptr;
        }
    }
    return nullptr;
}
#endif
