#include "PlatformConsole.h"

#include "platform/win32/WidePaths.h"
#include "platform/win32/WindowsApi.h"
// After windows.h, which it builds on.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zivore::cli {
namespace {

// UTF-16 to UTF-8. A lone surrogate, which a Windows file name may hold, is
// kept in the same three-byte form as any other unit; the engine refuses such
// a name as one it cannot take (123) instead of opening some other file.
std::string Utf8(std::wstring_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00u);
            ++i;
        }
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (unit < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return out;
}

// The length of the UTF-8 sequence that starts with the byte; 0 for a byte
// that starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// UTF-8 as Utf8 makes it back to UTF-16, lone surrogates included; a byte
// that starts no such sequence shows as U+FFFD.
std::wstring Utf16(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(lead);
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // No overlong forms, nothing beyond U+10FFFF.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valid) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(code));
        }
        i += length;
    }
    return out;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text in the upper case by which the system compares names, as
// characters (a surrogate pair is one).
std::vector<std::wstring> UpperCharacters(std::wstring text) {
    if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    std::vector<std::wstring> characters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t length =
            IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        characters.push_back(text.substr(i, length));
        i += length - 1;
    }
    return characters;
}

// Whether the name matches the pattern (both in upper case): * any run of
// characters, ? any one.
bool Matches(const std::vector<std::wstring>& pattern, const std::vector<std::wstring>& name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = pattern.size();  // the last * met, none yet
    std::size_t resume = 0;             // where the name goes on after it
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L"*") {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == L"?" || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star < pattern.size()) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L"*") ++p;
    return p == pattern.size();
}

bool MatchesName(const std::vector<std::wstring>& pattern, const std::vector<std::wstring>& name) {
    if (Matches(pattern, name)) return true;
    // A final ".*" also matches nothing, as on Windows: *.* is every name,
    // model.* also "model".
    const std::size_t size = pattern.size();
    if (size >= 2 && pattern[size - 2] == L"." && pattern[size - 1] == L"*") {
        return Matches(std::vector<std::wstring>(pattern.begin(), pattern.end() - 2), name);
    }
    return false;
}

// The names that the operand's wildcards match, sorted; none when it has no
// wildcard in its last part, or its folder cannot be listed (the system
// takes no wildcard in a folder's name).
std::vector<std::string> Expansion(const std::string& operand) {
    // "C:*.obj" is a pattern in the current folder of drive C:.
    const std::size_t split = operand.find_last_of("/\\:");
    const std::string folder = split == std::string::npos ? std::string() : operand.substr(0, split + 1);
    const std::string last = operand.substr(folder.size());
    if (!HasWildcard(last)) return {};

    std::wstring widePattern;
    std::wstring search;
    if (!Widen(last, widePattern) || SystemPath(folder.empty() ? std::string(".") : folder, search) != 0) return {};
    if (search.back() != L'\\') search += L'\\';
    search += L'*';

    const std::vector<std::wstring> pattern = UpperCharacters(widePattern);
    std::vector<std::pair<std::wstring, std::string>> found;  // the upper-case name and the operand it gives
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = FindFirstFileExW(search.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) return {};
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::vector<std::wstring> upper = UpperCharacters(name);
        if (!MatchesName(pattern, upper)) continue;
        std::wstring key;
        for (const std::wstring& character : upper) key += character;
        found.emplace_back(std::move(key), folder + Utf8(name));
    } while (FindNextFileW(listing, &entry) != 0);
    FindClose(listing);

    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& [key, name] : found) names.push_back(std::move(name));
    return names;
}

}  // namespace

void PrepareConsole(int& argc, char**& argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        arguments.clear();
        for (int i = 0; i < count; ++i) {
            arguments.push_back(Utf8(wide[i]));
        }
        LocalFree(wide);
        pointers.clear();
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool IsTerminal(std::FILE* stream) { return IsConsole(HandleOf(stream)); }

void Write(std::FILE* stream, std::string_view text) {
    const HANDLE handle = HandleOf(stream);
    if (!IsConsole(handle)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // Whatever the C runtime still holds goes first.
    std::fflush(stream);
    const std::wstring wide = Utf16(text);
    // In pieces a console takes at once, none ending inside a surrogate pair.
    constexpr std::size_t kPiece = 8192;
    std::size_t done = 0;
    while (done < wide.size()) {
        std::size_t count = std::min(wide.size() - done, kPiece);
        if (done + count < wide.size() && IsHighSurrogate(wide[done + count - 1])) --count;
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(count), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        done += written;
    }
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands) {
    std::vector<std::string> expanded;
    for (const std::string& operand : operands) {
        std::vector<std::string> names = Expansion(operand);
        if (names.empty()) {
            expanded.push_back(operand);
        } else {
            expanded.insert(expanded.end(), std::make_move_iterator(names.begin()),
                            std::make_move_iterator(names.end()));
        }
    }
    return expanded;
}

}  // namespace zivore::cli
