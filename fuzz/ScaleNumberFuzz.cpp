// ScaleNumber against the slow reference made of the plain extended
// operations (tests/reference/ReferenceScale.h).
//
// The fuzz input is the number text; it is scaled by a set of everyday
// factors and by one factor taken from the input's first six bytes, with
// the factor as a Real6 and taken apart first (ScaleFactor). Result text,
// error kind and message, and the scratch Real6 left behind must all agree
// with the reference.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzCheck.h"
#include "ReferenceScale.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"

namespace {

using namespace zivore;

// How a number is scaled: by the reference, by ScaleNumber with the factor
// as a Real6, or with the factor taken apart first (ScaleFactor), as a run
// scales its numbers.
enum class Way { Reference, Real6Factor, TakenApart };

// The outcome of one scaling: the text, or the error's kind and message.
std::string Outcome(std::string_view text, Real6 factor, Real6& scratch, Way way) {
    try {
        if (way == Way::Reference) return reference::ScaleNumber(text, factor, scratch);
        if (way == Way::Real6Factor) return ScaleNumber(text, factor, scratch);
        char out[kMaxGeneralText];
        return std::string(out, ScaleNumber(text, ScaleFactor(factor), scratch, out));
    } catch (const EConvertError& error) {
        return "!convert " + error.Message();
    } catch (const EOverflow& error) {
        return "!overflow " + error.Message();
    }
}

void Compare(std::string_view text, Real6 factor, Real6 start) {
    Real6 slow = start;
    const std::string slowOutcome = Outcome(text, factor, slow, Way::Reference);
    for (const Way way : {Way::Real6Factor, Way::TakenApart}) {
        Real6 fast = start;
        const std::string fastOutcome = Outcome(text, factor, fast, way);
        if (fastOutcome != slowOutcome || fast != slow) {
            std::fprintf(stderr, "text '%.*s': ScaleNumber%s gives '%s', the reference '%s'\n",
                         static_cast<int>(text.size()), text.data(), way == Way::TakenApart ? " by a ScaleFactor" : "",
                         fastOutcome.c_str(), slowOutcome.c_str());
            Check(false, "ScaleNumber differs from the reference");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Real6 factors[] = {
        FactorFromValue("100", '.'),  FactorFromReciprocal("100", '.'),
        FactorFromValue("2.54", '.'), FactorFromReciprocal("2.54", '.'),
        FactorFromValue("0.3", '.'),  FactorFromValue("1", '.'),
        FactorFromValue("-2", '.'),   FactorFromValue("1e-30", '.'),
        FactorFromValue("7e30", '.'), Real6{},
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A scratch with content, to see that a failed rounding keeps it.
    const Real6 start{{0x81, 1, 2, 3, 4, 5}};
    for (const Real6& factor : factors) Compare(text, factor, start);

    Real6 raw{};
    for (std::size_t i = 0; i < size && i < 6; ++i) raw.bytes[i] = data[i];
    Compare(text, raw, start);
    return 0;
}
