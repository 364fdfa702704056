#pragma once
// The conversion run: one source OBJ file to one destination file, with a
// one-line header, every x, y and z number of the vertex lines scaled, and
// every other byte copied.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "NumberScaling.h"
#include "PlatformFile.h"
#include "Real6.h"
#include "TextFileRecord.h"

namespace zivore {

// The last `count` characters of text, or the whole text when it is shorter.
std::string_view LastChars(std::uint8_t count, std::string_view text);

struct LocaleSettings {
    char decimalMark = '.';  // for the scale text typed by the user
    MonthNames monthNames = EnglishMonthNames();
};

struct RunInputs {
    std::string sourceName;
    std::string destinationName;
    std::string scaleText;
    bool enlarge = true;
    bool reduce = false;
};

struct RunCallbacks {
    // Receives the destination name once ".obj" has been appended to it.
    std::function<void(const std::string&)> setDestinationName;
    // Shows a notice and returns when the user has acknowledged it.
    std::function<void(const std::string&)> showNotice;
    // An audible signal that returns at once.
    std::function<void()> beep;
    // Optional: told the number of source bytes read so far, now and then.
    std::function<void(std::uint64_t)> progress;
};

// The state of the runs, kept for the life of the program: the two records,
// the character and number being handled, and the factor, which keeps its
// value from one run to the next.
class ConversionState {
public:
    explicit ConversionState(FileSystem& files = SystemFileSystem(), LocaleSettings locale = {});

    TextFileRecord SourceFile;
    TextFileRecord DestFile;
    std::uint8_t CurrentChar = 0;
    bool Collecting = false;
    std::string NumberText;
    Real6 Factor;
    Real6 Scratch;

    LocaleSettings locale;
    // Today's date for the header; tests fix it.
    std::function<CivilDate()> today = LocalDate;
    // The largest column count before "Integer overflow"; tests lower it.
    std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max();

    FileSystem& Files() { return *files_; }

private:
    FileSystem* files_;
};

// Runs one conversion. Raises the engine's error kinds (EConvertError,
// EOverflow, EInOutError, EIntOverflow) and catches none; after an error the
// records stay as they were and the next run's BindName closes them.
void RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks);

}  // namespace zivore
