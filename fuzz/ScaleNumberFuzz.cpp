// ScaleNumber against a slow reference made of the plain extended operations,
// step by step as the number path is defined: parse, hold as Real6, one
// extended multiplication, hold as Real6, print with 15 significant digits
// (the digits found by one rounded scaling by a power of ten, a rounding to
// an integer, and one extended division by ten when the estimate of the
// digit count was one short).
//
// The fuzz input is the number text; it is scaled by a set of everyday
// factors and by one factor taken from the input's first six bytes. Result
// text, error kind and message, and the scratch Real6 left behind must all
// agree with the reference.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DecimalText.h"
#include "Errors.h"
#include "Extended.h"
#include "FuzzCheck.h"
#include "NumberScaling.h"
#include "PowersOfTen.h"
#include "Real6.h"

namespace {

using namespace zivore;

// The decimal digits of x by the plain definition: at most 15, no trailing zero.
std::string ReferenceDigits(Extended x, int& exponent) {
    unsigned flags = 0;
    int n = ((UnbiasedExponent(x) * 19728) >> 16) + 1;
    Extended y = RoundToInteger(ScaleByPowerOfTen(Abs(x), 18 - n, flags), flags);
    if (Compare(y, powers::kSmall[18]) >= 0) {
        y = Divide(y, powers::kSmall[1], flags);
        ++n;
    }
    const std::uint64_t d = ToUint64(RoundToInteger(y, flags));
    std::uint64_t kept = d / 1000;
    if ((d / 100) % 10 >= 5) {
        ++kept;
        if (kept == 1'000'000'000'000'000u) {
            kept = 100'000'000'000'000u;
            ++n;
        }
    }
    while (kept != 0 && kept < 100'000'000'000'000u) {
        kept *= 10;
        --n;
    }
    if (kept == 0) return {};
    std::string digits = std::to_string(kept);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    exponent = n;
    return digits;
}

std::string ReferenceGeneral(Extended x) {
    if (IsZeroOrSubnormal(x) || !IsFinite(x)) return "0";
    int n = 0;
    const std::string digits = ReferenceDigits(x, n);
    if (digits.empty()) return "0";
    const int k = static_cast<int>(digits.size());
    std::string text = IsNegative(x) ? "-" : "";
    if (n > 15 || n < -3) {
        text += digits[0];
        if (k > 1) text += "." + digits.substr(1);
        text += "E" + std::to_string(n - 1);
    } else if (n >= 1) {
        for (int i = 0; i < n; ++i) text += i < k ? digits[static_cast<std::size_t>(i)] : '0';
        if (k > n) text += "." + digits.substr(static_cast<std::size_t>(n));
    } else {
        text += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    }
    return text;
}

// The outcome of one scaling: the text, or the error's kind and message.
std::string Outcome(std::string_view text, Real6 factor, Real6& scratch, bool reference) {
    try {
        if (!reference) return ScaleNumber(text, factor, scratch);
        scratch = ToReal6(ParseNumber(text, '.'));
        unsigned flags = 0;
        const Extended product = Multiply(FromReal6(scratch), FromReal6(factor), flags);
        Check((flags & fpflag::kErrors) == 0, "the product of two Real6 values raised a flag");
        scratch = ToReal6(product);
        return ReferenceGeneral(FromReal6(scratch));
    } catch (const EConvertError& error) {
        return "!convert " + error.Message();
    } catch (const EOverflow& error) {
        return "!overflow " + error.Message();
    }
}

void Compare(std::string_view text, Real6 factor, Real6 start) {
    Real6 fast = start;
    Real6 slow = start;
    const std::string fastOutcome = Outcome(text, factor, fast, false);
    const std::string slowOutcome = Outcome(text, factor, slow, true);
    if (fastOutcome != slowOutcome || fast != slow) {
        std::fprintf(stderr, "text '%.*s': ScaleNumber gives '%s', the reference '%s'\n", static_cast<int>(text.size()),
                     text.data(), fastOutcome.c_str(), slowOutcome.c_str());
        Check(false, "ScaleNumber differs from the reference");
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
