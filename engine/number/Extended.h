#pragma once
// Portable 80-bit extended arithmetic in integer code.
//
// Layout and results match the x87 extended format bit for bit: a sign bit, a
// 15-bit exponent biased by 16383 and a 64-bit significand with an explicit
// leading bit. Every operation rounds once to 64 significant bits, to nearest
// with ties to even, with gradual underflow. Conditions are collected in a
// caller's sticky flag word with the x87 status-word bit values, so a caller can
// either inspect them (a quiet computation) or raise them as errors.

#include <cstdint>

namespace zivore {

struct Extended {
    std::uint64_t significand = 0;   // explicit leading bit at bit 63 for normal values
    std::uint16_t signExponent = 0;  // bit 15: sign; bits 0-14: biased exponent

    friend constexpr bool operator==(Extended, Extended) = default;
};

inline constexpr int kExtendedBias = 16383;
inline constexpr int kExtendedMaxExponent = 0x7FFF;

// Sticky condition flags (x87 status-word bits).
namespace fpflag {
inline constexpr unsigned kInvalid = 0x01;
inline constexpr unsigned kZeroDivide = 0x04;
inline constexpr unsigned kOverflow = 0x08;
inline constexpr unsigned kUnderflow = 0x10;
inline constexpr unsigned kInexact = 0x20;
// The conditions the arithmetic context treats as errors.
inline constexpr unsigned kErrors = kInvalid | kZeroDivide | kOverflow;
}  // namespace fpflag

constexpr Extended MakeExtended(bool negative, int biasedExponent, std::uint64_t significand) {
    return Extended{significand, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (biasedExponent & 0x7FFF))};
}

constexpr bool IsNegative(Extended x) { return (x.signExponent & 0x8000) != 0; }
constexpr int BiasedExponent(Extended x) { return x.signExponent & 0x7FFF; }
constexpr bool IsZero(Extended x) { return BiasedExponent(x) == 0 && x.significand == 0; }
constexpr bool IsNaN(Extended x) { return BiasedExponent(x) == kExtendedMaxExponent && (x.significand << 1) != 0; }
constexpr bool IsInfinity(Extended x) { return BiasedExponent(x) == kExtendedMaxExponent && (x.significand << 1) == 0; }
constexpr bool IsFinite(Extended x) { return BiasedExponent(x) != kExtendedMaxExponent; }
// Zero or a value below the normal range.
constexpr bool IsZeroOrSubnormal(Extended x) { return BiasedExponent(x) == 0; }
// e in |x| = m * 2^(e-63) for a normal x.
constexpr int UnbiasedExponent(Extended x) { return BiasedExponent(x) - kExtendedBias; }

constexpr Extended Negate(Extended x) {
    return Extended{x.significand, static_cast<std::uint16_t>(x.signExponent ^ 0x8000)};
}
constexpr Extended Abs(Extended x) {
    return Extended{x.significand, static_cast<std::uint16_t>(x.signExponent & 0x7FFF)};
}

// Exact conversions.
Extended FromUint64(std::uint64_t value);
Extended FromInt64(std::int64_t value);
// The integer value of a non-negative integral x below 2^64 (fraction bits are dropped).
std::uint64_t ToUint64(Extended x);

// The four operations, each rounded once.
Extended Multiply(Extended a, Extended b, unsigned& flags);
Extended Divide(Extended a, Extended b, unsigned& flags);
Extended Add(Extended a, Extended b, unsigned& flags);
Extended Subtract(Extended a, Extended b, unsigned& flags);
// Round to an integral value, to nearest with ties to even (the result stays extended).
Extended RoundToInteger(Extended x, unsigned& flags);

// -1, 0 or 1 for finite or infinite operands (zeros of either sign compare equal).
int Compare(Extended a, Extended b);

// Raises the error kind for the first error condition in flags:
// invalid operation, then division by zero, then overflow.
void RaiseArithmeticErrors(unsigned flags);

}  // namespace zivore
