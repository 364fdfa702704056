#include "Real6.h"

#include "Errors.h"

namespace zivore {
namespace {

constexpr int kReal6Bias = 129;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 39) - 1;

}  // namespace

Real6 ToReal6(Extended x) {
    if (!IsFinite(x)) throw EOverflow();
    // Zero, and extended subnormals (far below 2^-128), give zero.
    if (IsZeroOrSubnormal(x)) return Real6{};

    int e = UnbiasedExponent(x);
    // The top 40 bits of the significand, plus the first dropped bit:
    // rounding to nearest with ties away from zero.
    std::uint64_t kept = (x.significand >> 24) + ((x.significand >> 23) & 1);
    if (kept == (std::uint64_t{1} << 40)) {
        kept >>= 1;
        ++e;
    }
    const int biased = e + kReal6Bias;
    if (biased <= 0) return Real6{};
    if (biased > 255) throw EOverflow();

    const std::uint64_t fraction = kept & kFractionMask;
    Real6 r;
    r.bytes[0] = static_cast<std::uint8_t>(biased);
    for (int i = 0; i < 5; ++i) r.bytes[static_cast<std::size_t>(i + 1)] = static_cast<std::uint8_t>(fraction >> (8 * i));
    if (IsNegative(x)) r.bytes[5] = static_cast<std::uint8_t>(r.bytes[5] | 0x80);
    return r;
}

Extended FromReal6(Real6 r) {
    if (r.bytes[0] == 0) return Extended{};
    std::uint64_t fraction = 0;
    for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | r.bytes[static_cast<std::size_t>(i + 1)];
    fraction &= kFractionMask;
    const std::uint64_t significand = ((std::uint64_t{1} << 39) | fraction) << 24;
    const bool negative = (r.bytes[5] & 0x80) != 0;
    return MakeExtended(negative, r.bytes[0] - kReal6Bias + kExtendedBias, significand);
}

}  // namespace zivore
