#pragma once
// POSIX's mkdtemp for the tests' temporary folders, on Windows, which has
// none: replaces the pattern's last six X by letters and digits and creates
// that folder; nullptr when it cannot. Elsewhere the system's own is used.

#ifdef _WIN32

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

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

#endif  // _WIN32
