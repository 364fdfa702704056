// The exact decimal mode on any text: ScaleDecimal (its fast path where it
// takes the text) against the digit-by-digit reader alone, fed whole and in
// pieces of the sizes that the input's first byte gives; and for every text
// the default reading refuses, its error and message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FuzzCheck.h"
#include "number/DecimalText.h"
#include "number/ExactDecimal.h"

namespace {

using namespace zivore;

// Turns a result or a caught error into one string, so that the paths can be compared with ==. The
// prefix keeps the two error kinds apart even when their messages are equal; an exception of
// another type passes through and ends the run.
template <class Action>
std::string Outcome(const Action& action) {
    try {
        return action();
    } catch (const EConvertError& error) {
        return "!convert " + error.Message();
    } catch (const EOverflow& error) {
        return "!overflow " + error.Message();
    }
}

void Compare(std::string_view text, const DecimalFactor& factor, std::size_t pieceSize) {
    const std::string scaled = Outcome([&] { return ScaleDecimal(text, factor); });
    const std::string exact = Outcome([&] { return FormatDecimal(ScaleDecimalExact(text, factor)); });
    // ParseNumber is called only for what it throws: a text it refuses ends here with its error,
    // before the reader is fed a piece.
    const std::string pieces = Outcome([&] {
        ParseNumber(text, '.');
        DecimalReader reader(factor);
        reader.Begin();
        // substr cuts the last piece short: 10 bytes in pieces of 4 are fed as 4, 4 and 2. An
        // empty text feeds nothing.
        for (std::size_t at = 0; at < text.size(); at += pieceSize) reader.Feed(text.substr(at, pieceSize));
        return FormatDecimal(reader.End());
    });
    const std::string parsed = Outcome([&] {
        ParseNumber(text, '.');
        return std::string();
    });
    // An overflow in ParseNumber is no refusal here: such a text need only give the same outcome
    // on the three decimal paths.
    const bool refused = parsed.rfind("!convert", 0) == 0;
    if (scaled != exact || pieces != exact || (refused && scaled != parsed)) {
        std::fprintf(stderr, "text '%.*s': ScaleDecimal '%s', exact path '%s', in pieces '%s', ParseNumber '%s'\n",
                     static_cast<int>(text.size()), text.data(), scaled.c_str(), exact.c_str(), pieces.c_str(),
                     parsed.c_str());
        Check(false, "the exact decimal paths differ");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and kept for later inputs: 8 scales, 3 digit counts and 2 directions
    // make 48 factors.
    static const std::vector<DecimalFactor> factors = [] {
        std::vector<DecimalFactor> list;
        for (const char* scale : {"100", "2.54", "0.3", "1", "-7", "1e-300", "123456789012345678901234567", "0"}) {
            for (const int digits : {15, 1, 34}) {
                list.push_back(ChosenDecimalFactor(scale, true, false, '.', digits, DecimalFactor{}));
                list.push_back(ChosenDecimalFactor(scale, false, true, '.', digits, DecimalFactor{}));
            }
        }
        return list;
    }();
    // From 1 to 7, never 0, which would keep the feeding loop from advancing. A first byte '5'
    // (53) gives 1 + 4 = 5, and stays part of the text.
    const std::size_t pieceSize = size == 0 ? 1 : 1 + data[0] % 7;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const DecimalFactor& factor : factors) Compare(text, factor, pieceSize);
    return 0;
}
