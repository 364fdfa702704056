#pragma once
// ScaleNumber written plainly, from the extended operations step by step as
// the number path is defined: parse, hold as Real6, one extended
// multiplication, hold as Real6, print with 15 significant digits (the
// digits found by one rounded scaling by a power of ten, a rounding to an
// integer, and one extended division by ten when the estimate of the digit
// count was one short). A slow reference for the engine's ScaleNumber, whose
// stages take shortcuts in integer arithmetic; both must give the same text,
// the same error and the same scratch value. ScaleNumberReferenceTest and the
// ScaleNumber fuzz harness compare the two.

#include <cstdint>
#include <string>
#include <string_view>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/Extended.h"
#include "number/PowersOfTen.h"
#include "number/Real6.h"

namespace zivore::reference {

// The decimal digits of a normal, finite x by the plain definition: at most
// 15, no trailing zero; x = 0.digits * 10^exponent. Empty when the rounding
// leaves no digit.
inline std::string Digits(Extended x, int& exponent) {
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

// The general format with 15 significant digits and the full stop.
inline std::string General(Extended x) {
    if (IsZeroOrSubnormal(x) || !IsFinite(x)) return "0";
    int n = 0;
    const std::string digits = Digits(x, n);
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

// The scaled text of one number text, as ScaleNumber gives it: the same
// errors, and `scratch` receives the parsed number, then the product.
inline std::string ScaleNumber(std::string_view text, Real6 factor, Real6& scratch) {
    scratch = ToReal6(ParseNumber(text, '.'));
    unsigned flags = 0;
    const Extended product = Multiply(FromReal6(scratch), FromReal6(factor), flags);
    // The product of two Real6 values raises none; should one appear, it is
    // raised as the arithmetic context would, and differs from ScaleNumber.
    RaiseArithmeticErrors(flags);
    scratch = ToReal6(product);
    return General(FromReal6(scratch));
}

}  // namespace zivore::reference
