#pragma once
// The six-byte real: byte 0 the exponent biased by 129 (0 means zero), bytes 1
// to 5 a 39-bit fraction, little-endian, with the sign in the top bit of byte 5.
// 40 significant bits; magnitudes from 2^-128 to (2 - 2^-39) * 2^126.
//
// The conversions are inline: the scaling of every vertex number goes through
// them twice, and the compiler then keeps the six bytes in a register.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Errors.h"
#include "number/Extended.h"

namespace zivore {

struct Real6 {
    std::array<std::uint8_t, 6> bytes{};

    friend constexpr bool operator==(const Real6&, const Real6&) = default;
};

namespace real6 {

// The fields, in the six bytes read as the low 48 bits of one integer (BitsOf):
// bits 0-7 the biased exponent, bits 8-46 the fraction, bit 47 the sign.
inline constexpr int kBias = 129;
inline constexpr int kMaxBiasedExponent = 255;
inline constexpr std::uint64_t kExponentMask = 0xFF;
inline constexpr int kFractionShift = 8;
inline constexpr int kFractionBits = 39;
inline constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
inline constexpr int kSignShift = 47;
// The implied leading bit above the fraction: 40 significant bits.
inline constexpr std::uint64_t kLeadingBit = std::uint64_t{1} << kFractionBits;
// How far a Real6 significand lies below the top of an extended one.
inline constexpr int kSignificandShift = 63 - kFractionBits;

constexpr int BiasedExponentOf(std::uint64_t bits) { return static_cast<int>(bits & kExponentMask); }
constexpr bool IsNegativeBits(std::uint64_t bits) { return ((bits >> kSignShift) & 1) != 0; }
// The 40-bit significand, the leading bit included, of a Real6 that is not zero.
constexpr std::uint64_t SignificandOf(std::uint64_t bits) {
    return kLeadingBit | ((bits >> kFractionShift) & kFractionMask);
}
// The bits of the Real6 with these fields; `significand` has its leading bit set.
constexpr std::uint64_t PackBits(bool negative, int biasedExponent, std::uint64_t significand) {
    return static_cast<std::uint64_t>(biasedExponent) | ((significand & kFractionMask) << kFractionShift) |
           (negative ? std::uint64_t{1} << kSignShift : 0);
}

// The six bytes as the low 48 bits of one integer, byte 0 lowest, and back.
// Whole-word copies on little-endian machines: byte stores followed by a
// wide load of the same bytes stall the processor's store forwarding.
inline std::uint64_t BitsOf(const Real6& r) {
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four bytes and two: one copy of six is made byte by byte.
        std::uint32_t low = 0;
        std::uint16_t high = 0;
        std::memcpy(&low, r.bytes.data(), 4);
        std::memcpy(&high, r.bytes.data() + 4, 2);
        bits = low | (std::uint64_t{high} << 32);
    } else {
        for (std::size_t i = r.bytes.size(); i-- > 0;) bits = (bits << 8) | r.bytes[i];
    }
    return bits;
}

inline Real6 FromBits(std::uint64_t bits) {
    Real6 r;
    if constexpr (std::endian::native == std::endian::little) {
        const auto low = static_cast<std::uint32_t>(bits);
        const auto high = static_cast<std::uint16_t>(bits >> 32);
        std::memcpy(r.bytes.data(), &low, 4);
        std::memcpy(r.bytes.data() + 4, &high, 2);
    } else {
        for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return r;
}

// The bits of the Real6 nearest (-1)^negative * significand * 2^(e - 63),
// whose significand has its leading bit set: the top 40 bits, plus one when
// the first dropped bit is set (ties away from zero; the bits below it are
// ignored). Zero below 2^-128 after the rounding; EOverflow from 2^127 on.
inline std::uint64_t RoundedBits(bool negative, int e, std::uint64_t significand) {
    std::uint64_t kept = (significand >> kSignificandShift) + ((significand >> (kSignificandShift - 1)) & 1);
    if (kept == kLeadingBit << 1) {
        kept >>= 1;
        ++e;
    }
    const int biased = e + kBias;
    if (biased <= 0) return 0;
    if (biased > kMaxBiasedExponent) throw EOverflow();
    return PackBits(negative, biased, kept);
}

// The exact value of a Real6's bits; a zero exponent byte reads as +0.
inline Extended ValueOf(std::uint64_t bits) {
    const int exponent = BiasedExponentOf(bits);
    if (exponent == 0) return Extended{};
    return MakeExtended(IsNegativeBits(bits), exponent - kBias + kExtendedBias,
                        SignificandOf(bits) << kSignificandShift);
}

}  // namespace real6

// Rounds x to 40 bits, ties away from zero; magnitudes below 2^-128 after the
// rounding give zero. Raises EOverflow when the rounded magnitude reaches 2^127.
inline Real6 ToReal6(Extended x) {
    if (!IsFinite(x)) throw EOverflow();
    // Zero, and extended subnormals (far below 2^-128), give zero.
    if (IsZeroOrSubnormal(x)) return Real6{};
    return real6::FromBits(real6::RoundedBits(IsNegative(x), UnbiasedExponent(x), x.significand));
}

// The exact value of r; a zero exponent byte reads as +0.
inline Extended FromReal6(Real6 r) { return real6::ValueOf(real6::BitsOf(r)); }

}  // namespace zivore
