#include "number/Extended.h"

#include "Errors.h"
#include "number/Primitives.h"

#include <utility>

namespace zivore {
namespace {

using prim::u64;
using prim::UInt128;

constexpr u64 kTopBit = u64{1} << 63;
constexpr u64 kQuietBit = u64{1} << 62;
constexpr int kMaxFinite = kExtendedMaxExponent - 1;
// The x87 "real indefinite": the NaN an invalid operation gives.
constexpr Extended kDefaultNaN = MakeExtended(true, kExtendedMaxExponent, 0xC000000000000000u);

// An operand taken apart: value = sig * 2^(exp - bias - 63). Subnormals get
// exp 1 and an unnormalised significand; Normalise() moves the leading bit up.
struct Unpacked {
    bool negative;
    int exp;
    u64 sig;
};

Unpacked Unpack(Extended x) {
    const int e = BiasedExponent(x);
    return Unpacked{IsNegative(x), e == 0 ? 1 : e, x.significand};
}

void Normalise(Unpacked& u) {
    const int shift = prim::LeadingZeros(u.sig);
    u.sig <<= shift;
    u.exp -= shift;
}

// The one rounding step. The value is (bits.high + bits.low / 2^64) *
// 2^(exp - bias - 63), with bit 63 of bits.high set unless the value is zero.
// Rounds to 64 bits, nearest even, handles gradual underflow and overflow, and
// sets the flags.
Extended RoundAndPack(bool negative, int exp, UInt128 bits, unsigned& flags) {
    if (exp <= 0) {
        // Below the normal range: shift right, keeping every lost bit in the
        // sticky bit of the fraction word.
        const UInt128 shifted = prim::ShiftRightJamming(bits, 1 - exp);
        // Tininess is judged after rounding: a value that rounds up to the
        // smallest normal at unbounded exponent is not tiny.
        const bool tiny = !(exp == 0 && bits.high == ~u64{0} && prim::RoundsUpToEven(bits.low, bits.high));
        if (shifted.low != 0) {
            flags |= fpflag::kInexact;
            if (tiny) flags |= fpflag::kUnderflow;
        }
        // The shifted significand is below 2^63, so the rounding cannot carry
        // out of it; reaching bit 63 makes the smallest normal.
        int unused = 0;
        const u64 sig = prim::RoundToNearestEven(shifted, unused);
        return MakeExtended(negative, (sig & kTopBit) != 0 ? 1 : 0, sig);
    }

    if (bits.low != 0) flags |= fpflag::kInexact;
    const u64 sig = prim::RoundToNearestEven(bits, exp);
    if (exp > kMaxFinite) {
        flags |= fpflag::kOverflow | fpflag::kInexact;
        return MakeExtended(negative, kExtendedMaxExponent, kTopBit);
    }
    return MakeExtended(negative, exp, sig);
}

// Brings a 128-bit significand to [2^127, 2^128), then rounds.
Extended NormaliseRoundAndPack(bool negative, int exp, UInt128 bits, unsigned& flags) {
    if (bits == UInt128{}) return MakeExtended(negative, 0, 0);
    const int shift = bits.high != 0 ? prim::LeadingZeros(bits.high) : 64 + prim::LeadingZeros(bits.low);
    return RoundAndPack(negative, exp - shift, prim::ShiftLeft(bits, shift), flags);
}

bool IsSignalling(Extended x) { return IsNaN(x) && (x.significand & kQuietBit) == 0; }

Extended Quieted(Extended x) { return Extended{x.significand | kQuietBit, x.signExponent}; }

// The NaN result for operands of which at least one is a NaN.
Extended PropagateNaN(Extended a, Extended b, unsigned& flags) {
    if (IsSignalling(a) || IsSignalling(b)) flags |= fpflag::kInvalid;
    if (!IsNaN(a)) return Quieted(b);
    if (!IsNaN(b)) return Quieted(a);
    const Extended qa = Quieted(a);
    const Extended qb = Quieted(b);
    if (IsSignalling(a) != IsSignalling(b)) return IsSignalling(a) ? qb : qa;
    if (qa.significand != qb.significand) return qa.significand > qb.significand ? qa : qb;
    return IsNegative(qa) ? qb : qa;
}

Extended InvalidResult(unsigned& flags) {
    flags |= fpflag::kInvalid;
    return kDefaultNaN;
}

// Adds or subtracts the magnitudes of a and b (both finite), the result taking
// sign `negative` when |a| >= |b|.
Extended AddFinite(Extended a, Extended b, bool subtract, unsigned& flags) {
    Unpacked ua = Unpack(a);
    Unpacked ub = Unpack(b);
    bool negB = ub.negative != subtract;
    if (ua.sig == 0 && ub.sig == 0) {
        // Zeros: the sum of two equal-signed zeros keeps the sign, otherwise +0.
        const bool neg = ua.negative && negB;
        return MakeExtended(neg, 0, 0);
    }
    // Order by magnitude so that |A| >= |B|.
    // ua.negative and negB are the signs of the two terms of the sum; they
    // travel with their magnitudes.
    if (ua.exp < ub.exp || (ua.exp == ub.exp && ua.sig < ub.sig)) {
        std::swap(ua, ub);
        const bool signOfA = ub.negative;
        ua.negative = negB;
        negB = signOfA;
    }
    const bool sameSign = ua.negative == negB;
    const int diff = ua.exp - ub.exp;
    // B's significand shifted right by diff within 128 bits, lost bits jammed.
    const UInt128 A{ua.sig, 0};
    const UInt128 B = prim::ShiftRightJamming(UInt128{ub.sig, 0}, diff);
    int exp = ua.exp;
    if (sameSign) {
        UInt128 sum = A + B;
        if (sum < A) {
            // Carry out of 128 bits: shift right by one, keeping the lost bit.
            sum = prim::ShiftRightJamming(sum, 1) | UInt128{kTopBit, 0};
            ++exp;
        }
        return NormaliseRoundAndPack(ua.negative, exp, sum, flags);
    }
    const UInt128 difference = A - B;
    if (difference == UInt128{}) return MakeExtended(false, 0, 0);
    return NormaliseRoundAndPack(ua.negative, exp, difference, flags);
}

Extended AddOrSubtract(Extended a, Extended b, bool subtract, unsigned& flags) {
    if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b, flags);
    const bool negB = IsNegative(b) != subtract;
    if (IsInfinity(a)) {
        if (IsInfinity(b) && IsNegative(a) != negB) return InvalidResult(flags);
        return a;
    }
    if (IsInfinity(b)) return MakeExtended(negB, kExtendedMaxExponent, kTopBit);
    return AddFinite(a, b, subtract, flags);
}

}  // namespace

Extended FromUint64(std::uint64_t value) {
    if (value == 0) return Extended{};
    const int shift = prim::LeadingZeros(value);
    return MakeExtended(false, kExtendedBias + 63 - shift, value << shift);
}

Extended FromInt64(std::int64_t value) {
    const u64 magnitude = value < 0 ? u64{0} - static_cast<u64>(value) : static_cast<u64>(value);
    const Extended x = FromUint64(magnitude);
    return value < 0 ? Negate(x) : x;
}

std::uint64_t ToUint64(Extended x) {
    if (IsZeroOrSubnormal(x)) return 0;
    const int shift = kExtendedBias + 63 - BiasedExponent(x);
    if (shift >= 64) return 0;
    if (shift <= 0) return x.significand;
    return x.significand >> shift;
}

Extended Multiply(Extended a, Extended b, unsigned& flags) {
    if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b, flags);
    const bool negative = IsNegative(a) != IsNegative(b);
    if (IsInfinity(a) || IsInfinity(b)) {
        if (IsZero(a) || IsZero(b)) return InvalidResult(flags);
        return MakeExtended(negative, kExtendedMaxExponent, kTopBit);
    }
    if (IsZero(a) || IsZero(b)) return MakeExtended(negative, 0, 0);
    Unpacked ua = Unpack(a);
    Unpacked ub = Unpack(b);
    Normalise(ua);
    Normalise(ub);
    int exp = ua.exp + ub.exp - kExtendedBias;
    const UInt128 product = prim::NormalisedProduct(ua.sig, ub.sig, exp);
    return RoundAndPack(negative, exp, product, flags);
}

Extended Divide(Extended a, Extended b, unsigned& flags) {
    if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b, flags);
    const bool negative = IsNegative(a) != IsNegative(b);
    if (IsInfinity(a)) {
        if (IsInfinity(b)) return InvalidResult(flags);
        return MakeExtended(negative, kExtendedMaxExponent, kTopBit);
    }
    if (IsInfinity(b)) return MakeExtended(negative, 0, 0);
    if (IsZero(b)) {
        if (IsZero(a)) return InvalidResult(flags);
        flags |= fpflag::kZeroDivide;
        return MakeExtended(negative, kExtendedMaxExponent, kTopBit);
    }
    if (IsZero(a)) return MakeExtended(negative, 0, 0);
    Unpacked ua = Unpack(a);
    Unpacked ub = Unpack(b);
    Normalise(ua);
    Normalise(ub);
    int exp = ua.exp - ub.exp + kExtendedBias;
    // Numerator scaled so that the quotient lies in [2^63, 2^64).
    u64 numHi;
    u64 numLo;
    if (ua.sig < ub.sig) {
        numHi = ua.sig;
        numLo = 0;
        --exp;
    } else {
        numHi = ua.sig >> 1;
        numLo = ua.sig << 63;
    }
    u64 remainder;
    const u64 quotient = prim::DivideWide(UInt128{numHi, numLo}, ub.sig, remainder);
    // Rounding needs only where the remainder lies against half the divisor:
    // stand for the bits below the quotient by a word of the same kind
    // (zero, below one half, exactly one half, above one half), which
    // RoundAndPack treats exactly as it would the true fraction bits.
    u64 extra = 0;
    if (remainder != 0) {
        const u64 other = ub.sig - remainder;  // remainder < divisor
        extra = remainder < other ? 1 : remainder == other ? kTopBit : kTopBit | 1;
    }
    return RoundAndPack(negative, exp, UInt128{quotient, extra}, flags);
}

Extended Add(Extended a, Extended b, unsigned& flags) { return AddOrSubtract(a, b, false, flags); }

Extended Subtract(Extended a, Extended b, unsigned& flags) { return AddOrSubtract(a, b, true, flags); }

Extended RoundToInteger(Extended x, unsigned& flags) {
    if (IsNaN(x)) {
        if (IsSignalling(x)) flags |= fpflag::kInvalid;
        return Quieted(x);
    }
    if (IsInfinity(x) || IsZero(x)) return x;
    const int exp = BiasedExponent(x) == 0 ? 1 : BiasedExponent(x);
    const int shift = kExtendedBias + 63 - exp;  // fraction bits in the significand
    if (shift <= 0) return x;
    // The integer part, and the fraction bits left-aligned below it; of the
    // bits beyond the first 64 of the fraction only their being non-zero counts.
    const UInt128 parts = prim::ShiftRightJamming(UInt128{x.significand, 0}, shift);
    if (parts.low == 0) return x;
    flags |= fpflag::kInexact;
    const u64 integer = parts.high + (prim::RoundsUpToEven(parts.low, parts.high) ? 1u : 0u);
    const Extended rounded = FromUint64(integer);
    return IsNegative(x) ? Negate(rounded) : rounded;
}

int Compare(Extended a, Extended b) {
    if (IsZero(a) && IsZero(b)) return 0;
    const bool negA = IsNegative(a);
    const bool negB = IsNegative(b);
    if (negA != negB) return negA ? -1 : 1;
    // Same sign: compare magnitudes by (exponent, significand); a subnormal has
    // exponent 1 and a significand below 2^63, so it sorts below every normal.
    const Unpacked ua = Unpack(a);
    const Unpacked ub = Unpack(b);
    int magnitude = 0;
    if (IsZero(a)) {
        magnitude = -1;
    } else if (IsZero(b)) {
        magnitude = 1;
    } else if (ua.exp != ub.exp) {
        magnitude = ua.exp < ub.exp ? -1 : 1;
    } else if (ua.sig != ub.sig) {
        magnitude = ua.sig < ub.sig ? -1 : 1;
    }
    return negA ? -magnitude : magnitude;
}

void RaiseArithmeticErrors(unsigned flags) {
    if ((flags & fpflag::kInvalid) != 0) throw EInvalidOp();
    if ((flags & fpflag::kZeroDivide) != 0) throw EZeroDivide();
    if ((flags & fpflag::kOverflow) != 0) throw EOverflow();
}

}  // namespace zivore
