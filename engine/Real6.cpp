#include "Real6.h"

#include <bit>
#include <cstring>

#include "Errors.h"

namespace zivore {
namespace {

constexpr int kReal6Bias = 129;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 39) - 1;

// The six bytes as the low 48 bits of one integer, byte 0 lowest. Whole-word
// copies on little-endian machines: byte-by-byte stores followed by a wide
// load of the same bytes stall the processor's store forwarding.
Real6 Pack(std::uint64_t value) {
    Real6 r;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(r.bytes.data(), &value, r.bytes.size());
    } else {
        for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return r;
}

std::uint64_t Unpack(const Real6& r) {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, r.bytes.data(), r.bytes.size());
    } else {
        for (std::size_t i = r.bytes.size(); i-- > 0;) value = (value << 8) | r.bytes[i];
    }
    return value;
}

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
    const std::uint64_t sign = IsNegative(x) ? std::uint64_t{1} << 47 : 0;
    return Pack(static_cast<std::uint64_t>(biased) | (fraction << 8) | sign);
}

Extended FromReal6(Real6 r) {
    const std::uint64_t value = Unpack(r);
    const int exponent = static_cast<int>(value & 0xFF);
    if (exponent == 0) return Extended{};
    const std::uint64_t fraction = (value >> 8) & kFractionMask;
    const std::uint64_t significand = ((std::uint64_t{1} << 39) | fraction) << 24;
    const bool negative = ((value >> 47) & 1) != 0;
    return MakeExtended(negative, exponent - kReal6Bias + kExtendedBias, significand);
}

}  // namespace zivore
