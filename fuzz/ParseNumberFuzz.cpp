// ParseNumber on arbitrary text, under both decimal marks.
//
// A text that is no number must raise EConvertError quoting the text (cut
// when long), and nothing else. For an accepted text:
// - a second parse gives the same bits;
// - FormatGeneral stays within kMaxGeneralText bytes (the buffer is exactly
//   that long, so the address sanitizer sees any byte beyond it), and both of
//   its overloads agree;
// - the printed text parses again, and prints the same text again (away from
//   the bottom of the range, where the 15-digit text can fall below the
//   smallest normal value).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzCheck.h"
#include "number/DecimalText.h"
#include "number/Extended.h"

namespace {

using namespace zivore;

bool Parses(std::string_view text, char mark, Extended& value) {
    try {
        value = ParseNumber(text, mark);
        return true;
    } catch (const EConvertError& error) {
        Check(error.Message() == "'" + QuoteNumberText(text) + "' is not a valid floating point value",
              "the message does not quote the text");
        return false;
    }
}

void CheckMark(std::string_view text, char mark) {
    Extended value;
    if (!Parses(text, mark, value)) return;

    Extended again;
    Check(Parses(text, mark, again) && again == value, "a second parse differs");

    const auto out = std::make_unique<char[]>(kMaxGeneralText);
    const std::size_t length = FormatGeneral(value, mark, out.get());
    Check(length >= 1 && length <= kMaxGeneralText, "FormatGeneral's length is out of bounds");
    const std::string printed(out.get(), length);
    Check(FormatGeneral(value, mark) == printed, "the two FormatGeneral overloads differ");

    Extended reread;
    Check(Parses(printed, mark, reread), "the printed text does not parse");
    if (!IsZeroOrSubnormal(reread)) {
        Check(FormatGeneral(reread, mark) == printed, "the printed text prints differently when read back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckMark(text, '.');
    CheckMark(text, ',');
    return 0;
}
