#pragma once
// The six-byte real: byte 0 the exponent biased by 129 (0 means zero), bytes 1
// to 5 a 39-bit fraction, little-endian, with the sign in the top bit of byte 5.
// 40 significant bits; magnitudes from 2^-128 to (2 - 2^-39) * 2^126.

#include <array>
#include <cstdint>

#include "Extended.h"

namespace zivore {

struct Real6 {
    std::array<std::uint8_t, 6> bytes{};

    friend constexpr bool operator==(const Real6&, const Real6&) = default;
};

// Rounds x to 40 bits, ties away from zero; magnitudes below 2^-128 after the
// rounding give zero. Raises EOverflow when the rounded magnitude reaches 2^127.
Real6 ToReal6(Extended x);

// The exact value of r; a zero exponent byte reads as +0.
Extended FromReal6(Real6 r);

}  // namespace zivore
