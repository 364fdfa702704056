// The Extended arithmetic against literal boundary cases and, where the build
// has the x87 format, against the processor's x87 unit on random operands:
// result bits and the flags IE, ZE, OE, UE, PE must agree exactly.
//
// The default run checks 1 million random pairs per operation.
// ZIVORE_LONG_RUN=1 in the environment enables the long differential run
// (10 million operand pairs per operation, another seed; ZIVORE_LONG_RUN=N
// runs N pairs); it is skipped otherwise.

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "Errors.h"
#include "X87Reference.h"
#include "number/Extended.h"

namespace zivore {
namespace {

using u64 = std::uint64_t;

// One-letter names for the flags keep the result tables below readable.
constexpr unsigned I = fpflag::kInvalid;
constexpr unsigned Z = fpflag::kZeroDivide;
constexpr unsigned O = fpflag::kOverflow;
constexpr unsigned U = fpflag::kUnderflow;
constexpr unsigned P = fpflag::kInexact;

// The leading bit of the significand. The x87 format stores it explicitly, so values built here
// have to set or clear it themselves.
constexpr u64 kTop = u64{1} << 63;
// The largest exponent of a finite value, as stored with its bias; the one above it is kept for
// infinities and NaNs.
constexpr int kMaxNormalExp = kExtendedMaxExponent - 1;

// A value written as its sign/exponent word and its significand, the way the
// x87 format is usually printed.
constexpr Extended X(std::uint16_t signExponent, u64 significand) { return Extended{significand, signExponent}; }

// Named boundary values.
constexpr Extended kPosZero = X(0x0000, 0);
// Zero keeps its sign bit, and the tables tell the two zeros apart by their bits.
constexpr Extended kNegZero = X(0x8000, 0);
constexpr Extended kOne = X(0x3FFF, kTop);
constexpr Extended kNegOne = X(0xBFFF, kTop);
constexpr Extended kTwo = X(0x4000, kTop);
constexpr Extended kThree = X(0x4000, 0xC000000000000000u);
constexpr Extended kHalf = X(0x3FFE, kTop);
constexpr Extended kMax = X(0x7FFE, ~u64{0});
constexpr Extended kNegMax = X(0xFFFE, ~u64{0});
// Exponent 0 has the same scale as exponent 1, just without the leading bit. That is why
// kMaxSubnormal plus kMinSubnormal is exactly kMinNormal.
constexpr Extended kMinNormal = X(0x0001, kTop);
constexpr Extended kMaxSubnormal = X(0x0000, kTop - 1);
constexpr Extended kMinSubnormal = X(0x0000, 1);
constexpr Extended kNegMinSubnormal = X(0x8000, 1);
constexpr Extended kInf = X(0x7FFF, kTop);
constexpr Extended kNegInf = X(0xFFFF, kTop);
constexpr Extended kIndefinite = X(0xFFFF, 0xC000000000000000u);  // the NaN of an invalid operation
// Bit 62 makes a NaN quiet. The two payloads, 0x123 and 0x456, are there to be ordered, because
// the larger significand wins between two NaNs of the same kind, and kNegQNaN differs from kQNaN
// in its sign alone.
constexpr Extended kQNaN = X(0x7FFF, 0xC000000000000123u);
constexpr Extended kQNaNBig = X(0x7FFF, 0xC000000000000456u);
constexpr Extended kNegQNaN = X(0xFFFF, 0xC000000000000123u);
constexpr Extended kSNaN = X(0x7FFF, 0x8000000000000123u);
constexpr Extended kSNaNBig = X(0x7FFF, 0x8000000000000456u);

std::string Hex(Extended x) {
    char text[32];
    // Four digits, a colon, sixteen digits and the closing zero take 22 of the 32 characters.
    std::snprintf(text, sizeof text, "%04X:%016" PRIX64, static_cast<unsigned>(x.signExponent), x.significand);
    return text;
}

std::string FlagText(unsigned flags) {
    std::string text;
    // The letters stand in the order of the flag bits from bit 0 up, so overflow with inexact is
    // shown as "---O-P". Bit 1, shown as D, is not among the flags compared with the x87 unit.
    const char* names = "IDZOUP";
    for (unsigned bit = 0; bit < 6; ++bit) text += (flags >> bit & 1) != 0 ? names[bit] : '-';
    return text;
}

std::string OutcomeText(const x87::Outcome& o) { return Hex(o.value) + " " + FlagText(o.flags); }

bool SameOutcome(const x87::Outcome& a, const x87::Outcome& b) { return a.value == b.value && a.flags == b.flags; }

// The canonical encodings only: the leading bit set exactly for the normal
// values, infinities and NaNs.
bool IsCanonical(Extended x) {
    const bool leading = (x.significand & kTop) != 0;
    // Exponent 0, which covers zeros and subnormals, requires the leading bit clear; the other
    // exponents require it set. The x87 format can hold other combinations, but the engine is not
    // tested on them.
    return BiasedExponent(x) == 0 ? !leading : leading;
}

// ---------------------------------------------------------------------------
// The operations as the tests call them.

using BinaryFn = Extended (*)(Extended, Extended, unsigned&);
using ReferenceFn = x87::Outcome (*)(Extended, Extended);

// The flags start at zero, so the outcome holds just what this one operation raised.
x87::Outcome Run(BinaryFn fn, Extended a, Extended b) {
    unsigned flags = 0;
    const Extended r = fn(a, b, flags);
    return x87::Outcome{r, flags};
}

x87::Outcome RunRound(Extended x) {
    unsigned flags = 0;
    const Extended r = RoundToInteger(x, flags);
    return x87::Outcome{r, flags};
}

// ---------------------------------------------------------------------------
// Mismatch bookkeeping: counts every case, keeps the first few for the message.

class Mismatches {
public:
    // Nothing is reported until Expect is called, so a run has to end with that call.
    explicit Mismatches(std::string what) : what_(std::move(what)) {}

    void Checked() { ++checked_; }
    void Add(const std::string& description) {
        // Each mismatch is counted, but just the first 12 are kept as text. A broken operation
        // would otherwise write out up to a million lines.
        if (++count_ <= kShown) shown_ += "  " + description + "\n";
    }
    void Expect() const {
        EXPECT_EQ(count_, 0u) << what_ << ": " << count_ << " mismatches in " << checked_
                              << " cases; the first ones (operands, engine, x87):\n"
                              << shown_;
    }

private:
    static constexpr unsigned long kShown = 12;
    std::string what_;
    unsigned long checked_ = 0;
    unsigned long count_ = 0;
    std::string shown_;
};

// ---------------------------------------------------------------------------
// Operands aimed at the interesting regions. splitmix64 keeps the sequence the
// same on every platform and cheap in unoptimised builds.

class OperandSource {
public:
    explicit OperandSource(u64 seed) : state_(seed) {}

    // The state moves by a fixed step and the rest only mixes a copy of it, so the seed alone
    // determines the sequence.
    u64 Bits() {
        u64 z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // n must not be 0. The remainder favours small values very slightly, which does not matter for
    // choosing test operands.
    unsigned Below(unsigned n) { return static_cast<unsigned>(Bits() % n); }
    // Both ends are included: Between(-2, 2) is -2 plus a number from 0 to 4. hi must not be below
    // lo.
    int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<unsigned>(hi - lo + 1))); }
    bool Percent(unsigned p) { return Below(100) < p; }
    bool Sign() { return (Bits() & 1) != 0; }

    // A 64-bit pattern: uniform bits, long runs of ones and zeros, a few bits
    // set or clear, a short number (low bits zero, as integers and exact
    // products have), or a power of two and its neighbours.
    u64 Pattern() {
        // Of the nine outcomes three are uniform bits and two are runs, and the four other shapes
        // have one each.
        switch (Below(9)) {
        case 0:
        case 1:
        case 2:
            return Bits();
        case 3:
        case 4: {
            u64 v = 0;
            int pos = 0;
            bool ones = Sign();
            while (pos < 64) {
                const int len = Between(1, 48);
                // A run that would pass bit 63 is cut there: one of length 48 that starts at bit
                // 40 fills bits 40 to 63.
                if (ones) v |= len >= 64 - pos ? ~u64{0} << pos : ((u64{1} << len) - 1) << pos;
                pos += len;
                ones = !ones;
            }
            return v;
        }
        case 5:
            return Sparse();
        case 6:
            return ~Sparse();
        case 7:
            // Near the ends this wraps in unsigned arithmetic: 2^0 - 3 becomes 2^64 - 2, still a
            // useful pattern of nearly all ones.
            return (u64{1} << Below(64)) + static_cast<u64>(Between(-3, 3));
        default:
            return Bits() & (~u64{0} << Below(64));
        }
    }

    // exp carries its bias and must lie in 1 to kMaxNormalExp. Forcing the leading bit makes the
    // value canonical whatever the pattern was.
    Extended Normal(int exp, bool negative) { return MakeExtended(negative, exp, Pattern() | kTop); }

    // The leading bit is set before the shift, so the result is never zero, and a shift of at
    // least 1 leaves bit 63 clear as exponent 0 demands.
    Extended Subnormal(bool negative) { return MakeExtended(negative, 0, (Pattern() | kTop) >> Between(1, 63)); }

    // A value of about 2^(exp - bias): normal for exp in range, subnormal of
    // that size below it (or the smallest one), the largest exponent above it.
    Extended At(int exp, bool negative) {
        if (exp > kMaxNormalExp) exp = kMaxNormalExp;
        if (exp >= 1) return Normal(exp, negative);
        // Subnormals share the scale of exponent 1, so each step below 1 costs one place. For exp
        // = -3 the shift is 4 and the highest bit lands on bit 59.
        const int shift = 1 - exp;
        // A shift by 64 or more is undefined, so from there on the smallest subnormal stands in.
        // The result is not zero for any exp.
        const u64 sig = shift > 63 ? 1 : (Pattern() | kTop) >> shift;
        return MakeExtended(negative, 0, sig);
    }

    // An exponent: mostly uniform, often near either end of the range.
    int Exponent() {
        const unsigned r = Below(10);
        if (r < 6) return Between(1, kMaxNormalExp);
        // Values below 1 are meant for At, which turns them into subnormals. The callers do not
        // hand them to Normal.
        if (r < 8) return Between(-70, 70);
        return Between(kMaxNormalExp - 70, kMaxNormalExp);
    }

    Extended NaN() {
        const bool quiet = Sign();
        u64 payload = Pattern() & ~(kTop | (u64{1} << 62));
        // A signalling NaN without payload would have the bits of an infinity, so at least one
        // payload bit is set.
        if (!quiet && payload == 0) payload = 1;
        return MakeExtended(Sign(), kExtendedMaxExponent, kTop | (quiet ? u64{1} << 62 : 0) | payload);
    }

    // Any canonical value, special ones included.
    Extended Any() {
        // Of a hundred draws about 3 are zeros, 2 infinities, 3 NaNs and 8 subnormals. The rest go
        // through At, which adds some more subnormals from low exponents.
        const unsigned r = Below(100);
        if (r < 3) return MakeExtended(Sign(), 0, 0);
        if (r < 5) return MakeExtended(Sign(), kExtendedMaxExponent, kTop);
        if (r < 8) return NaN();
        if (r < 16) return Subnormal(Sign());
        return At(Exponent(), Sign());
    }

    // Any value but a NaN.
    Extended Ordered() {
        // Few draws are NaNs, so drawing again ends quickly.
        Extended x = Any();
        while (IsNaN(x)) x = Any();
        return x;
    }

private:
    u64 Sparse() {
        u64 v = 0;
        // The draws may hit the same bit, so one to three bits are set, never none. The complement
        // used by Pattern is therefore never all ones.
        for (int k = Between(1, 3); k > 0; --k) v |= u64{1} << Below(64);
        return v;
    }

    u64 state_;
};

// The exponent a normalised significand would have: below 1 for subnormals.
int EffectiveExponent(Extended x) {
    if (BiasedExponent(x) != 0) return BiasedExponent(x);
    // The smallest subnormal has 63 leading zeros and gives -62, the largest has one and gives 0.
    // This mirrors At, where -62 leads to a shift of 63 and so to a significand of 1.
    return 1 - std::countl_zero(x.significand);
}

struct Pair {
    Extended a;
    Extended b;
};

// Sums and differences: near exponents (cancellation, carries, sticky bits),
// nearly equal magnitudes, sums at the top of the range, the subnormal range.
Pair AddPair(OperandSource& s) {
    switch (s.Below(10)) {
    case 0:
    case 1:
        return {s.Any(), s.Any()};
    case 2:
    case 3:
    case 4:
    case 5: {
        const int e = s.Exponent();
        int delta = s.Between(-2, 2);
        // Most pairs stay within 2 exponents, where cancellation and carries happen. A distance of
        // up to 70 spans the 64-bit significand, so the smaller operand falls on the rounding
        // position or just below it; up to 140 it lies wholly beneath and can act only as a sticky
        // bit.
        if (s.Percent(40)) delta = s.Percent(70) ? s.Between(-70, 70) : s.Between(-140, 140);
        return {s.At(e, s.Sign()), s.At(e + delta, s.Sign())};
    }
    case 6:
    case 7: {
        const int e = s.Exponent();
        const Extended a = s.At(e, s.Sign());
        // Changes just the low bits, from 63 of them down to the last one. The leading bits then
        // agree, and subtracting cancels most of the significand.
        u64 sig = a.significand ^ (s.Bits() >> s.Between(1, 63));
        if (BiasedExponent(a) != 0) sig |= kTop;
        // A subnormal keeps exponent 0. An exponent stepped past the largest is also written as 0
        // two lines on, so the leading bit has to be cleared for both cases, or the pair would not
        // be canonical and RunBinary would stop.
        const int eb = BiasedExponent(a) == 0 ? 0 : BiasedExponent(a) + s.Between(-1, 1);
        if (eb == 0 || eb > kMaxNormalExp) sig &= ~kTop;
        if (eb == 0 && sig == 0) sig = 1;
        return {a, MakeExtended(s.Sign(), eb > kMaxNormalExp ? 0 : eb, sig)};
    }
    case 8: {
        const bool negative = s.Sign();
        // Half a unit in the last place of the largest value lies 64 exponents below it. Going
        // down 66 covers sums that just overflow by rounding and sums that just do not.
        return {s.Normal(s.Between(kMaxNormalExp - 3, kMaxNormalExp), negative),
                s.Normal(s.Between(kMaxNormalExp - 66, kMaxNormalExp), negative)};
    }
    default:
        return {s.At(s.Between(-70, 3), s.Sign()), s.At(s.Between(-70, 3), s.Sign())};
    }
}

// Products: near overflow, in and around the subnormal range (subnormal
// operands included), moderate sizes with patterned significands for ties.
Pair MultiplyPair(OperandSource& s) {
    switch (s.Below(10)) {
    case 0:
    case 1:
        return {s.Any(), s.Any()};
    case 2:
    case 3: {
        const int ea = s.Between(kExtendedBias, kMaxNormalExp);
        // The exponent of a product is about ea + eb - bias, so this places it from 2 below the
        // largest exponent to 1 above. The significands may add one more.
        const int eb = kMaxNormalExp + kExtendedBias - ea + s.Between(-2, 1);
        return {s.Normal(ea, s.Sign()), s.At(eb, s.Sign())};
    }
    case 4:
    case 5:
    case 6: {
        // The exponent aimed at for the product: 1 is the smallest normal, -62 the smallest
        // subnormal, and below that the result rounds to zero or to the smallest subnormal.
        const int target = s.Between(-70, 3);
        const Extended a = s.Percent(25) ? s.Subnormal(s.Sign())
                                         : s.Normal(s.Between(kExtendedBias - 8000, kExtendedBias + 8000), s.Sign());
        // Solves ea + eb - bias = target for eb. EffectiveExponent is needed because a subnormal
        // stores exponent 0 however small it is. The extra step of one either way allows for the
        // significands.
        return {a, s.At(target + kExtendedBias - EffectiveExponent(a) + s.Between(-1, 1), s.Sign())};
    }
    case 7:
        return {s.Normal(kExtendedBias + s.Between(-100, 100), s.Sign()),
                s.Normal(kExtendedBias + s.Between(-100, 100), s.Sign())};
    case 8: {
        // About the smallest normal times about one: whether the result
        // is tiny after rounding decides the underflow flag. With
        // k = 2^63 (x - 1), (1 + k 2^-63)(1 - (2k + j) 2^-64) is
        // 1 - j 2^-64 - O(k^2 2^-126); for j = 0 and k near 2^31 that
        // lies either side of the tie 1 - 2^-65.
        if (s.Sign()) {
            // k lies between 1 and 2^32, which includes the region near 2^31 named above, and is
            // far from touching the leading bit.
            const u64 k = (s.Bits() >> s.Between(32, 63)) + 1;
            // ~m is 2^64 - (2k + j), where j is the number from -1 to 1. For k = 1 and j = 0, m is
            // 1 and ~m ends in ...FE, which is one of the literal rows in kBinaryRows. Since k is
            // at least 1, m cannot go below 0.
            const u64 m = 2 * k + static_cast<u64>(s.Between(-1, 1)) - 1;
            return {MakeExtended(s.Sign(), 1, kTop | k), MakeExtended(s.Sign(), kExtendedBias - 1, ~m)};
        }
        const u64 nearOne = s.Bits() >> s.Between(30, 63);
        // The complement at one exponent lower lies just below one, the set leading bit with a
        // small remainder just above it.
        const Extended b = s.Sign() ? MakeExtended(s.Sign(), kExtendedBias - 1, ~nearOne)
                                    : MakeExtended(s.Sign(), kExtendedBias, kTop | nearOne);
        return {s.At(s.Between(0, 2), s.Sign()), b};
    }
    default:
        return {s.At(s.Exponent(), s.Sign()), s.At(s.Exponent(), s.Sign())};
    }
}

// A dividend significand whose quotient by the odd significand d lies just
// above (or below) a halfway point between two 64-bit significands: with
// n = dividend * 2^64 (or 2^63), n = q d + (d + 1) / 2 (or (d - 1) / 2). So
// 2n = (2q + 1) d +- 1, and 2q + 1 follows from the inverse of d modulo 2^65.
// Gives 0 when that 2q + 1 is too small, and always where the compiler has no
// 128-bit integer (nor then an x87 unit to compare with).
u64 DividendNearHalfway(u64 d, bool above) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 u128;
    u128 inverse = d;  // right to 3 bits for an odd d; each step doubles that
    // The correct low bits double from 3 to 6, 12, 24, 48 and 96 and then pass 128. The arithmetic
    // is modulo 2^128, so the wrapping is intended.
    for (int i = 0; i < 6; ++i) inverse *= 2 - d * inverse;
    // 2n is a multiple of 2^65, so (2q + 1) d must be -1 modulo 2^65 for the case above the tie
    // and +1 for the case below. That makes 2q + 1 the negated inverse or the inverse itself.
    const u128 t = (above ? u128{0} - inverse : inverse) & ((u128{1} << 65) - 1);
    // Bit 64 of 2q + 1 is the leading bit of q. If it is clear, q is not a full 64-bit significand
    // and its rounding position would be elsewhere.
    if ((t >> 64) == 0) return 0;
    // (t d +- 1) / 2^65 without leaving 128 bits: t = 2^64 + t'.
    const u128 low = static_cast<u128>(static_cast<u64>(t)) * d;
    // t * d needs up to 129 bits, so the part 2^64 * d is halved beforehand and added as d * 2^63.
    // low is odd, as t and d are, so the division of low +- 1 by two is exact.
    const u128 half = (static_cast<u128>(d) << 63) + ((above ? low + 1 : low - 1) >> 1);
    const u64 sig = static_cast<u64>(half >> 64);  // at least 2^62
    // A result below 2^63 is doubled to set the leading bit. This is the case n = dividend * 2^63
    // from the description above, and the quotient keeps its digits.
    return sig < kTop ? sig << 1 : sig;
#else
    (void)d;
    (void)above;
    return 0;
#endif
}

// Quotients: near overflow, in and around the subnormal range, moderate
// sizes, and quotients a hair away from a rounding tie.
Pair DividePair(OperandSource& s) {
    if (s.Percent(10)) {
        // The divisor must be odd to have an inverse modulo a power of two, and needs its leading
        // bit to be a normal significand.
        const u64 d = s.Pattern() | kTop | 1;
        const u64 sig = DividendNearHalfway(d, s.Sign());
        // When no suitable dividend exists, the pair is drawn in the ordinary way below.
        if (sig != 0) {
            // The two exponents stay within 200 of each other and far from the ends, so neither
            // overflow nor underflow hides the rounding under test.
            const int ea = s.Between(1000, kMaxNormalExp - 1000);
            return {MakeExtended(s.Sign(), ea, sig), MakeExtended(s.Sign(), ea + s.Between(-200, 200), d)};
        }
    }
    switch (s.Below(10)) {
    case 0:
    case 1:
        return {s.Any(), s.Any()};
    case 2:
    case 3: {
        const int ea = s.Between(kExtendedBias, kMaxNormalExp);
        // The exponent of a quotient is about ea - eb + bias, so this aims from 2 below the
        // largest exponent to 1 above it. With ea at its lowest, eb comes out near 0 and At
        // supplies a subnormal divisor.
        const int eb = ea - (kMaxNormalExp - kExtendedBias) + s.Between(-1, 2);
        return {s.Normal(ea, s.Sign()), s.At(eb, s.Sign())};
    }
    case 4:
    case 5:
    case 6: {
        const int target = s.Between(-70, 3);
        const Extended a = s.Percent(25) ? s.Subnormal(s.Sign()) : s.Normal(s.Between(1, kExtendedBias), s.Sign());
        // The same relation solved for eb, so that the quotient lands around target. At caps an eb
        // that exceeds the largest exponent.
        return {a, s.At(EffectiveExponent(a) + kExtendedBias - target + s.Between(-1, 1), s.Sign())};
    }
    case 7:
    case 8:
        return {s.Normal(kExtendedBias + s.Between(-100, 100), s.Sign()),
                s.Normal(kExtendedBias + s.Between(-100, 100), s.Sign())};
    default:
        return {s.At(s.Exponent(), s.Sign()), s.At(s.Exponent(), s.Sign())};
    }
}

// Values for rounding to an integer: integers, exact halves and their
// neighbours, random fractions, from below one half up to 2^64.
Extended RoundOperand(OperandSource& s) {
    const unsigned r = s.Below(10);
    if (r == 0) return s.Any();
    if (r == 1) return s.Subnormal(s.Sign());
    const int e = kExtendedBias + s.Between(-3, 64);
    u64 sig = s.Pattern() | kTop;
    // How many low bits of the significand lie below the binary point: 63 for values from 1 to 2,
    // 64 for values from one half to 1, and 1 just below 2^63. With 0 or less the value is an
    // integer, and above 64 it is smaller than one half, so both are left as drawn.
    const int fractionBits = kExtendedBias + 63 - e;
    if (fractionBits >= 1 && fractionBits <= 64) {
        const u64 half = u64{1} << (fractionBits - 1);
        // A shift by 64 would be undefined, so the full mask is written out.
        const u64 mask = fractionBits == 64 ? ~u64{0} : (u64{1} << fractionBits) - 1;
        const u64 integer = sig & ~mask;
        // Traced for 2.5, with exponent bias + 1: there are 62 fraction bits, half is bit 61,
        // integer is the leading bit alone, and case 1 joins them to 0xA000000000000000. Cases 2
        // and 3 are the nearest values on either side of that tie.
        switch (s.Below(5)) {
        case 0:
            sig = integer;
            break;
        case 1:
            sig = integer | half;
            break;
        case 2:
            sig = integer | (half + 1);
            break;
        case 3:
            sig = integer | (half - 1);
            break;
        default:
            break;
        }
        if ((sig & kTop) == 0) sig = kTop;  // below one: the fraction is all there is
    }
    return MakeExtended(s.Sign(), e, sig);
}

// Ordered pairs for comparisons: the sums' operands, equal magnitudes and
// zeros of both signs.
Pair ComparePair(OperandSource& s) {
    const unsigned r = s.Below(10);
    // Equal magnitudes are rare in random draws, so a fifth of the pairs are a value with itself
    // or its negation, and a further tenth start from a zero of random sign.
    if (r < 2) {
        const Extended a = s.Ordered();
        return {a, s.Sign() ? a : Negate(a)};
    }
    if (r < 3) return {MakeExtended(s.Sign(), 0, 0), s.Percent(50) ? MakeExtended(s.Sign(), 0, 0) : s.Ordered()};
    Pair p = AddPair(s);
    // Pairs taken from AddPair can hold NaNs, which have no order, so they are replaced by ordered
    // values.
    if (IsNaN(p.a)) p.a = s.Ordered();
    if (IsNaN(p.b)) p.b = s.Ordered();
    return p;
}

// NaN operands, often with equal significands (the sign then decides) and
// with both quiet and signalling NaNs, so that every propagation rule is met.
Pair NaNPair(OperandSource& s) {
    // So small a pool makes equal payloads common, which is what the rule about the sign needs.
    static constexpr u64 kPayloads[] = {0, 1, 0x123, 0x456, 0x3FFFFFFFFFFFFFFFu};
    auto pooled = [&s] {
        const bool quiet = s.Sign();
        u64 payload = s.Percent(80) ? kPayloads[s.Below(5)] : s.Bits() & 0x3FFFFFFFFFFFFFFFu;
        if (!quiet && payload == 0) payload = 1;
        return MakeExtended(s.Sign(), kExtendedMaxExponent, kTop | (quiet ? u64{1} << 62 : 0) | payload);
    };
    const Extended a = pooled();
    Extended b;
    switch (s.Below(5)) {
    case 0:
    case 1:
        b = pooled();
        break;
    case 2:
        b = Negate(a);
        break;
    case 3:
        // Flipping bit 62 turns a quiet NaN into a signalling one with the same payload, and the
        // other way round.
        b = Extended{a.significand ^ (u64{1} << 62), a.signExponent};
        break;
    default:
        b = s.Any();
        break;
    }
    // The flip above can leave a NaN with no bits below the leading one, which is the pattern of
    // an infinity, and Any can draw an infinity too. Both are replaced by a.
    if ((b.significand << 1) == 0 && BiasedExponent(b) == kExtendedMaxExponent) b = a;  // not an infinity
    // The propagation rules must not depend on the order of the operands, so the pair is swapped
    // half of the time. One of the two is a NaN either way.
    return s.Sign() ? Pair{a, b} : Pair{b, a};
}

std::int64_t IntegerOperand(OperandSource& s) {
    // The random shift spreads the sizes from 64 bits down to a single bit. Negation takes place
    // in the unsigned type, where 2^63 is no overflow and becomes INT64_MIN.
    const u64 bits = s.Pattern() >> s.Below(64);
    return s.Sign() ? static_cast<std::int64_t>(u64{0} - bits) : static_cast<std::int64_t>(bits);
}

// ---------------------------------------------------------------------------
// Boundary cases with their results written out. The engine must give them on
// every platform; where the x87 unit is there, it must give them too, which
// keeps the table itself honest.

constexpr Extended Quiet(Extended x) { return Extended{x.significand | (u64{1} << 62), x.signExponent}; }

// flags holds exactly what the operation must raise from a clean start, so 0 also states that the
// result is exact.
struct BinaryRow {
    char op;  // + - * /
    Extended a;
    Extended b;
    Extended result;
    unsigned flags;
    const char* what;
};

// Flags must only ever be added to, never cleared: each row also runs with
// every other compared flag already set.
void CheckRow(const char* what,
              const std::string& operands,
              const x87::Outcome& expected,
              const std::function<x87::Outcome(unsigned)>& engine,
              const std::function<x87::Outcome()>& reference) {
    SCOPED_TRACE(std::string(what) + ": " + operands + " expected " + OutcomeText(expected));
    const x87::Outcome mine = engine(0);
    EXPECT_EQ(Hex(mine.value), Hex(expected.value));
    EXPECT_EQ(FlagText(mine.flags), FlagText(expected.flags));
    // A row that expects O and P, for instance, runs again with I, Z and U already set and must
    // end with the five of them set. An operation that assigns its flags instead of adding to them
    // fails here.
    const unsigned preset = x87::kComparedFlags & ~expected.flags;
    EXPECT_EQ(FlagText(engine(preset).flags), FlagText(x87::kComparedFlags)) << "flags set before were lost";
    // The reference is called just where the x87 unit exists; elsewhere the literals alone are
    // checked.
    if (x87::kHaveX87) {
        const x87::Outcome theirs = reference();
        EXPECT_EQ(OutcomeText(theirs), OutcomeText(expected)) << "the x87 unit disagrees with the table";
    }
}

BinaryFn EngineOp(char op) {
    switch (op) {
    case '+':
        return Add;
    case '-':
        return Subtract;
    case '*':
        return Multiply;
    // A character other than + - * ends up here, in ReferenceOp too. The two functions must map
    // the characters alike, or the rows would compare different operations.
    default:
        return Divide;
    }
}

ReferenceFn ReferenceOp(char op) {
    switch (op) {
    case '+':
        return x87::Add;
    case '-':
        return x87::Subtract;
    case '*':
        return x87::Multiply;
    default:
        return x87::Divide;
    }
}

// How to read the rows: the last place of 1 is worth 2^-63, so adding 2^-64, exponent 0x3FBF, is a
// tie and leaves the even 1. Underflow needs a result that is both tiny and inexact: half of
// kMinNormal is exact and raises nothing, half of kMinSubnormal raises U and P. Tiny is judged
// after rounding to 64 bits without a lower exponent limit, so one product that ends as kMinNormal
// raises U and another does not.
const BinaryRow kBinaryRows[] = {
    // Sums and differences.
    {'+', kOne, kTwo, kThree, 0, "exact sum"},
    {'+', kOne, X(0xC000, kTop), kNegOne, 0, "the larger operand second, signs differ"},
    {'-', kOne, kThree, X(0xC000, kTop), 0, "negative difference"},
    {'-', kThree, kOne, kTwo, 0, "operand order of the subtraction"},
    {'+', kOne, X(0x3FBF, kTop), kOne, P, "1 + 2^-64: halfway, stays even"},
    {'+', X(0x3FFF, kTop | 1), X(0x3FBF, kTop), X(0x3FFF, kTop | 2), P, "halfway, rounds up to even"},
    {'+', X(0x3FFF, ~u64{0}), X(0x3FBF, kTop), kTwo, P, "halfway carry into the next power of two"},
    {'-', kOne, X(0x3FBE, kTop), kOne, P, "1 - 2^-65: halfway below one, stays even"},
    {'-', kOne, X(0x3FBE, kTop | 1), X(0x3FFE, ~u64{0}), P, "just past halfway: a sticky bit decides"},
    {'-', kOne, X(0x3FFE, ~u64{0}), X(0x3FBF, kTop), 0, "cancellation leaves 2^-64 exactly"},
    {'+', X(0x3FFF, kTop | 1), X(0xBFFF, kTop | 1), kPosZero, 0, "x + -x is +0"},
    {'-', kNegOne, kNegOne, kPosZero, 0, "-1 - -1 is +0"},
    {'+', kNegZero, kNegZero, kNegZero, 0, "-0 + -0"},
    {'+', kPosZero, kNegZero, kPosZero, 0, "+0 + -0"},
    {'-', kNegZero, kPosZero, kNegZero, 0, "-0 - +0"},
    {'-', kPosZero, kPosZero, kPosZero, 0, "+0 - +0"},
    {'+', kNegMinSubnormal, kPosZero, kNegMinSubnormal, 0, "subnormal + 0 is exact"},
    {'+', kMaxSubnormal, kMinSubnormal, kMinNormal, 0, "subnormal sum reaches the normal range exactly"},
    {'-', kMinNormal, kMinSubnormal, kMaxSubnormal, 0, "exact subnormal difference: no underflow"},
    {'+', kMax, kMax, kInf, O | P, "overflow"},
    {'-', kNegMax, kMax, kNegInf, O | P, "negative overflow"},
    {'+', kMax, X(0x7FBE, kTop), kInf, O | P, "largest + half an ulp rounds to overflow"},
    {'+', kMax, X(0x7FBD, ~u64{0}), kMax, P, "largest + just under half an ulp"},
    {'-', kMax, kMax, kPosZero, 0, "largest - largest"},
    {'-', kInf, kInf, kIndefinite, I, "inf - inf"},
    {'+', kNegInf, kInf, kIndefinite, I, "-inf + inf"},
    {'+', kInf, kInf, kInf, 0, "inf + inf"},
    {'+', kNegInf, kMax, kNegInf, 0, "-inf + finite"},
    {'-', kOne, kInf, kNegInf, 0, "finite - inf"},
    // Products.
    {'*', kThree, kThree, X(0x4002, 0x9000000000000000u), 0, "exact product"},
    {'*', X(0x3FFF, kTop | 1), X(0x3FFF, 0xC000000000000000u), X(0x3FFF, 0xC000000000000002u), P,
     "halfway, rounds up to even"},
    {'*', X(0x3FFF, kTop | 3), X(0x3FFF, 0xC000000000000000u), X(0x3FFF, 0xC000000000000004u), P,
     "halfway, stays even"},
    {'*', X(0x3FFF, ~u64{0}), X(0x3FFF, kTop | 1), kTwo, P, "just below halfway above two"},
    {'*', X(0x3FFF, ~u64{1}), X(0x3FFF, kTop | 1), kTwo, P, "rounding carries into the next power of two"},
    {'*', kMax, kTwo, kInf, O | P, "overflow"},
    {'*', kMax, kMax, kInf, O | P, "far overflow"},
    {'*', X(0x7FFE, ~u64{1}), X(0x3FFF, kTop | 1), kInf, O | P, "overflow only through rounding"},
    {'*', kMax, kNegOne, kNegMax, 0, "largest, negated exactly"},
    {'*', kMinNormal, kHalf, X(0x0000, u64{1} << 62), 0, "exact subnormal: no underflow"},
    {'*', kMinSubnormal, kHalf, kPosZero, U | P, "half the smallest subnormal: tie to zero"},
    {'*', X(0x0000, 3), kHalf, X(0x0000, 2), U | P, "1.5 subnormal units: tie up to even"},
    {'*', X(0x0000, 5), kHalf, X(0x0000, 2), U | P, "2.5 subnormal units: tie down to even"},
    {'*', kMinSubnormal, X(0x3FFE, 0xC000000000000000u), kMinSubnormal, U | P, "0.75 subnormal units"},
    {'*', kNegMinSubnormal, X(0x3FFD, ~u64{0}), kNegZero, U | P, "under half a unit: negative zero"},
    {'*', X(0x0001, ~u64{0}), kHalf, kMinNormal, U | P, "tiny exact at 64 bits, rounds to the smallest normal"},
    {'*', X(0x0001, kTop | 1), X(0x3FFE, ~u64{1}), kMinNormal, P,
     "below the smallest normal but not tiny after rounding"},
    {'*', X(0x0001, kTop | 1), X(0x3FFD, kTop | 1), X(0x0000, 0x2000000000000001u), U | P,
     "subnormal product just above a tie: only the low product bits show it"},
    {'*', X(0x0001, kTop | 1), X(0x3FBE, ~u64{0}), kMinSubnormal, U | P, "a hair above half the smallest subnormal"},
    {'*', kMinNormal, kMinNormal, kPosZero, U | P, "underflow to zero"},
    {'*', kMinSubnormal, kNegMinSubnormal, kNegZero, U | P, "subnormal squared"},
    {'*', kMinSubnormal, X(0x403E, kTop), kMinNormal, 0, "subnormal operand, exact normal product"},
    {'*', kPosZero, kInf, kIndefinite, I, "0 * inf"},
    {'*', kNegInf, kNegZero, kIndefinite, I, "-inf * -0"},
    {'*', kNegZero, kThree, kNegZero, 0, "-0 * 3"},
    {'*', kNegInf, X(0xC000, kTop), kInf, 0, "-inf * -2"},
    {'*', kInf, kNegMinSubnormal, kNegInf, 0, "inf * -subnormal"},
    // Quotients.
    {'/', kOne, kThree, X(0x3FFD, 0xAAAAAAAAAAAAAAABu), P, "1/3"},
    {'/', kTwo, kThree, X(0x3FFE, 0xAAAAAAAAAAAAAAABu), P, "2/3"},
    {'/', kThree, kTwo, X(0x3FFF, 0xC000000000000000u), 0, "exact quotient"},
    {'/', kOne, kPosZero, kInf, Z, "1/0"},
    {'/', kNegOne, kPosZero, kNegInf, Z, "-1/0"},
    {'/', kOne, kNegZero, kNegInf, Z, "1/-0"},
    {'/', kMinSubnormal, kNegZero, kNegInf, Z, "subnormal/-0"},
    {'/', kPosZero, kPosZero, kIndefinite, I, "0/0"},
    {'/', kInf, kNegInf, kIndefinite, I, "inf/-inf"},
    {'/', kInf, kPosZero, kInf, 0, "inf/0: no division by zero"},
    {'/', kNegZero, kInf, kNegZero, 0, "-0/inf"},
    {'/', kOne, kNegInf, kNegZero, 0, "1/-inf"},
    {'/', kPosZero, kNegOne, kNegZero, 0, "0/-1"},
    {'/', kMax, kHalf, kInf, O | P, "overflow"},
    {'/', kMax, kMinNormal, kInf, O | P, "far overflow"},
    {'/', kMax, kOne, kMax, 0, "largest/1"},
    {'/', kMinNormal, kTwo, X(0x0000, u64{1} << 62), 0, "exact subnormal quotient"},
    {'/', kMinSubnormal, kTwo, kPosZero, U | P, "tie to zero"},
    {'/', X(0x0000, 3), kTwo, X(0x0000, 2), U | P, "tie up to even"},
    {'/', kMinNormal, X(0x3FFF, kTop | 1), kMaxSubnormal, U | P, "just below the smallest normal"},
    {'/', kMinNormal, kMax, kPosZero, U | P, "underflow to zero"},
    {'/', X(0x3FFF, 0xCC103CF0F764D436u), X(0x3FFF, 0xE513270E269E0D37u), X(0x3FFE, 0xE40C7E92841563BDu), P,
     "remainder (d + 1) / 2: just above halfway, rounds up from even"},
    // NaN operands: the x87 propagation rules.
    {'+', kQNaN, kOne, kQNaN, 0, "quiet NaN and a number"},
    {'+', kOne, kSNaN, Quiet(kSNaN), I, "signalling NaN and a number: quieted"},
    {'*', kSNaN, kQNaNBig, kQNaNBig, I, "signalling and quiet NaN: the quiet one"},
    {'*', kQNaN, kSNaNBig, kQNaN, I, "quiet NaN wins over a larger signalling one"},
    {'-', kQNaN, kQNaNBig, kQNaNBig, 0, "two quiet NaNs: the larger significand"},
    {'-', kQNaNBig, kNegQNaN, kQNaNBig, 0, "two quiet NaNs, larger first"},
    {'/', kSNaN, kSNaNBig, Quiet(kSNaNBig), I, "two signalling NaNs: the larger, quieted"},
    {'+', kNegQNaN, kQNaN, kQNaN, 0, "equal significands: the positive one"},
    {'+', kQNaN, kNegQNaN, kQNaN, 0, "equal significands, other order"},
    {'-', kInf, kQNaN, kQNaN, 0, "a NaN comes before inf - inf"},
    {'*', kPosZero, kSNaN, Quiet(kSNaN), I, "a NaN comes before 0 * inf"},
    {'/', kQNaN, kPosZero, kQNaN, 0, "a NaN comes before division by zero"},
    {'/', kIndefinite, kOne, kIndefinite, 0, "the indefinite NaN passes through"},
};

TEST(ExtendedBoundaries, BinaryOperations) {
    for (const BinaryRow& row : kBinaryRows) {
        CheckRow(
            row.what, std::string(1, row.op) + " " + Hex(row.a) + " " + Hex(row.b), {row.result, row.flags},
            [&](unsigned preset) {
                // Starts from the flags that CheckRow hands in, which is how the second run finds
                // out whether they are kept.
                unsigned flags = preset;
                const Extended r = EngineOp(row.op)(row.a, row.b, flags);
                return x87::Outcome{r, flags};
            },
            [&] { return ReferenceOp(row.op)(row.a, row.b); });
    }
}

struct UnaryRow {
    Extended x;
    Extended result;
    unsigned flags;
    const char* what;
};

// Rounding raises P whenever a fraction is dropped, and never U, not even for subnormals. A result
// of zero keeps the sign of its operand. 2^63 - 0.5 has one fraction bit, and its integer part is
// odd, so the tie goes up and the significand carries into the next exponent.
const UnaryRow kRoundingRows[] = {
    {kHalf, kPosZero, P, "0.5: tie to even zero"},
    {X(0xBFFE, kTop), kNegZero, P, "-0.5 keeps its sign"},
    {X(0x3FFF, 0xC000000000000000u), kTwo, P, "1.5: tie up to 2"},
    {X(0x4000, 0xA000000000000000u), kTwo, P, "2.5: tie down to 2"},
    {X(0xC000, 0xA000000000000000u), X(0xC000, kTop), P, "-2.5"},
    {X(0x4000, 0xE000000000000000u), X(0x4001, kTop), P, "3.5: tie up to 4"},
    {X(0x3FFE, kTop | 1), kOne, P, "just above one half"},
    {X(0x3FFD, ~u64{0}), kPosZero, P, "just below one half"},
    {X(0x3FFE, ~u64{0}), kOne, P, "just below one"},
    {X(0x403D, ~u64{0}), X(0x403E, kTop), P, "2^63 - 0.5: tie up to 2^63"},
    {X(0x403D, ~u64{1}), X(0x403D, ~u64{1}), 0, "2^63 - 1 is an integer"},
    {X(0x403C, ~u64{0}), X(0x403D, kTop), P, "2^62 - 0.25"},
    {X(0x403E, kTop | 1), X(0x403E, kTop | 1), 0, "2^63 + 1: no fraction bits"},
    {kMax, kMax, 0, "largest"},
    {kInf, kInf, 0, "inf"},
    {kNegInf, kNegInf, 0, "-inf"},
    {kNegZero, kNegZero, 0, "-0"},
    {kPosZero, kPosZero, 0, "+0"},
    {kMinSubnormal, kPosZero, P, "smallest subnormal"},
    {kNegMinSubnormal, kNegZero, P, "negative subnormal"},
    {kMaxSubnormal, kPosZero, P, "largest subnormal"},
    {kMinNormal, kPosZero, P, "smallest normal"},
    {kSNaN, Quiet(kSNaN), I, "signalling NaN"},
    {kNegQNaN, kNegQNaN, 0, "quiet NaN"},
};

TEST(ExtendedBoundaries, RoundToInteger) {
    for (const UnaryRow& row : kRoundingRows) {
        CheckRow(
            row.what, Hex(row.x), {row.result, row.flags},
            [&](unsigned preset) {
                unsigned flags = preset;
                const Extended r = RoundToInteger(row.x, flags);
                return x87::Outcome{r, flags};
            },
            [&] { return x87::RoundToInteger(row.x); });
    }
}

TEST(ExtendedBoundaries, IntegerConversions) {
    struct SignedRow {
        std::int64_t value;
        Extended result;
    };
    // A 64-bit integer fits the significand, so these conversions are exact. -1000 is -1.953125 *
    // 2^9, giving the sign bit with exponent 0x4008 and the significand 0xFA00.... INT64_MAX has
    // 63 bits and is moved up by one place, which leaves its last bit clear.
    const SignedRow signedRows[] = {
        {0, kPosZero},
        {1, kOne},
        {-1, kNegOne},
        {3, kThree},
        {-1000, X(0xC008, 0xFA00000000000000u)},
        {INT64_MAX, X(0x403D, ~u64{1})},
        {INT64_MIN, X(0xC03E, kTop)},
    };
    for (const SignedRow& row : signedRows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(Hex(FromInt64(row.value)), Hex(row.result));
        if (x87::kHaveX87) {
            EXPECT_EQ(OutcomeText(x87::FromInt64(row.value)), OutcomeText({row.result, 0}));
        }
    }
    struct UnsignedRow {
        u64 value;
        Extended result;
    };
    const UnsignedRow unsignedRows[] = {
        {0, kPosZero},
        {1, kOne},
        {u64{1} << 63, X(0x403E, kTop)},
        {(u64{1} << 63) + 1, X(0x403E, kTop | 1)},
        {~u64{0}, X(0x403E, ~u64{0})},
    };
    for (const UnsignedRow& row : unsignedRows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(Hex(FromUint64(row.value)), Hex(row.result));
        if (x87::kHaveX87) {
            EXPECT_EQ(OutcomeText(x87::FromUint64(row.value)), OutcomeText({row.result, 0}));
        }
        // The way back has to return the integer itself, even at the largest value, 2^64 - 1.
        EXPECT_EQ(ToUint64(row.result), row.value);
    }
}

TEST(ExtendedBoundaries, ToUint64DropsTheFraction) {
    struct Row {
        Extended x;
        u64 value;
    };
    // The fraction is cut off and not rounded: the value just below 1 gives 0, and 2^63 - 0.5
    // gives 2^63 - 1. The last row is the largest value that fits the result.
    const Row rows[] = {
        {kPosZero, 0},
        {kMinSubnormal, 0},
        {kHalf, 0},
        {X(0x3FFE, ~u64{0}), 0},
        {X(0x3FFF, 0xC000000000000000u), 1},
        {X(0x403D, ~u64{0}), (u64{1} << 63) - 1},
        {X(0x403E, ~u64{0}), ~u64{0}},
    };
    for (const Row& row : rows) EXPECT_EQ(ToUint64(row.x), row.value) << Hex(row.x);

    OperandSource source(0x70C1A55u);
    for (int i = 0; i < 100'000; ++i) {
        // The cast turns negative operands into large unsigned ones, so the upper half of the
        // range is covered too.
        const u64 v = static_cast<u64>(IntegerOperand(source));
        ASSERT_EQ(ToUint64(FromUint64(v)), v);
    }
}

TEST(ExtendedBoundaries, Compare) {
    struct Row {
        Extended a;
        Extended b;
        int order;
    };
    // Zeros of either sign are equal, and among negative values the larger magnitude is the
    // smaller number. The result is compared with -1, 0 and 1 themselves, so the sign alone would
    // not be enough.
    const Row rows[] = {
        {kPosZero, kNegZero, 0},
        {kNegZero, kPosZero, 0},
        {kMinSubnormal, kPosZero, 1},
        {kNegMinSubnormal, kNegZero, -1},
        {kNegZero, kMinSubnormal, -1},
        {kMaxSubnormal, kMinNormal, -1},
        {Negate(kMaxSubnormal), Negate(kMinNormal), 1},
        {kNegInf, kNegMax, -1},
        {kInf, kMax, 1},
        {kInf, kInf, 0},
        {kNegInf, kInf, -1},
        {kNegOne, kOne, -1},
        {kOne, X(0x3FFF, kTop | 1), -1},
        {kNegOne, X(0xBFFF, kTop | 1), 1},
        {kTwo, kTwo, 0},
        {kHalf, kOne, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Hex(row.a) + " " + Hex(row.b));
        EXPECT_EQ(Compare(row.a, row.b), row.order);
        // Swapping the operands must turn the answer round, which doubles the rows without writing
        // them out.
        EXPECT_EQ(Compare(row.b, row.a), -row.order);
        if (x87::kHaveX87) {
            EXPECT_EQ(x87::Compare(row.a, row.b), row.order);
        }
    }
}

TEST(ExtendedBoundaries, NegateAndAbsTouchOnlyTheSign) {
    // The signalling NaN must come through without being quieted, so the full bits are compared
    // and not the values.
    for (const Extended x : {kPosZero, kNegMinSubnormal, kMax, kNegInf, kQNaN, kSNaN}) {
        EXPECT_EQ(Hex(Negate(x)), Hex(X(static_cast<std::uint16_t>(x.signExponent ^ 0x8000), x.significand)));
        EXPECT_EQ(Hex(Abs(x)), Hex(X(static_cast<std::uint16_t>(x.signExponent & 0x7FFF), x.significand)));
    }
}

// ---------------------------------------------------------------------------
// Raising the collected conditions as errors.

TEST(RaiseArithmeticErrors, RaisesTheFirstErrorCondition) {
    struct Row {
        unsigned flags;
        const char* kind;
        const char* message;
    };
    // The rows with several flags fix the order: invalid comes before division by zero, and that
    // before overflow. U and P next to them change nothing.
    const Row rows[] = {
        {I, "EInvalidOp", "Invalid floating point operation"},
        {Z, "EZeroDivide", "Floating point division by zero"},
        {O, "EOverflow", "Floating point overflow"},
        {O | P, "EOverflow", "Floating point overflow"},
        {I | Z | O | U | P, "EInvalidOp", "Invalid floating point operation"},
        {Z | O, "EZeroDivide", "Floating point division by zero"},
        {I | O, "EInvalidOp", "Invalid floating point operation"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(FlagText(row.flags));
        // Stays as it is when nothing is thrown, and the row then fails on the kind.
        std::string kind = "nothing";
        std::string message;
        try {
            RaiseArithmeticErrors(row.flags);
        } catch (const EInvalidOp& e) {
            kind = "EInvalidOp";
            message = e.Message();
        } catch (const EZeroDivide& e) {
            kind = "EZeroDivide";
            message = e.Message();
        } catch (const EOverflow& e) {
            kind = "EOverflow";
            message = e.Message();
        } catch (const std::exception& e) {
            kind = std::string("another kind: ") + e.what();
        }
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(message, row.message);
    }
}

TEST(RaiseArithmeticErrors, ErrorsAreMathErrors) {
    EXPECT_THROW(RaiseArithmeticErrors(O), EMathError);
    try {
        RaiseArithmeticErrors(Z);
        FAIL() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
}

TEST(RaiseArithmeticErrors, UnderflowAndInexactAreSilent) {
    // 0x02 is the bit that FlagText shows as D. It raises no error either.
    for (const unsigned flags : {0u, U, P, U | P, 0x02u}) {
        EXPECT_NO_THROW(RaiseArithmeticErrors(flags)) << FlagText(flags);
    }
}

// ---------------------------------------------------------------------------
// The differential runs.

constexpr unsigned long kDefaultPairs = 1'000'000;
constexpr unsigned long kLongPairs = 10'000'000;
// The tests add a small number of their own to the seed, so each operation runs on another
// sequence, and a mismatch comes back when the same test is run again.
constexpr u64 kDefaultSeed = 0x5EED0000E47E11DEu;
constexpr u64 kLongSeed = 0x10A6500000000001u;

// ZIVORE_LONG_RUN=1 asks for kLongPairs pairs per operation; a larger number
// asks for that many.
unsigned long LongRunPairs() {
    const char* value = std::getenv("ZIVORE_LONG_RUN");
    if (value == nullptr) return 0;
    // Text that is not a number counts as 0, which leaves the long run switched off.
    const unsigned long n = std::strtoul(value, nullptr, 10);
    // A value of 1 gives 10,000,000 pairs, 5 gives 5, and 0 stays 0.
    return n > 1 ? n : n * kLongPairs;
}

struct BinaryCase {
    const char* name;
    BinaryFn engine;
    ReferenceFn reference;
    // Draws the operands for this operation, since the regions worth testing differ: sums need
    // near exponents, products and quotients need exponents that combine to the ends of the range.
    Pair (*generate)(OperandSource&);
};

// The tests below pick these entries by position, so the order must not change.
const BinaryCase kBinaryCases[] = {
    {"Add", Add, x87::Add, AddPair},
    {"Subtract", Subtract, x87::Subtract, AddPair},
    {"Multiply", Multiply, x87::Multiply, MultiplyPair},
    {"Divide", Divide, x87::Divide, DividePair},
};

void RunBinary(const BinaryCase& op, unsigned long pairs, u64 seed) {
    OperandSource source(seed);
    Mismatches mismatches(op.name);
    for (unsigned long i = 0; i < pairs; ++i) {
        // NaN pairs are mixed in here because the generators seldom meet two NaNs at once.
        const Pair p = source.Percent(2) ? NaNPair(source) : op.generate(source);
        // The comparison means something only for canonical operands, so a bad pair is reported as
        // a fault of the generator and ends the run at once.
        if (!IsCanonical(p.a) || !IsCanonical(p.b)) {
            ADD_FAILURE() << "the generator made a non-canonical operand: " << Hex(p.a) << " " << Hex(p.b);
            return;
        }
        const x87::Outcome mine = Run(op.engine, p.a, p.b);
        const x87::Outcome theirs = op.reference(p.a, p.b);
        mismatches.Checked();
        if (!SameOutcome(mine, theirs)) {
            mismatches.Add(Hex(p.a) + " " + Hex(p.b) + "  " + OutcomeText(mine) + "  " + OutcomeText(theirs));
        }
    }
    mismatches.Expect();
}

void RunRounding(unsigned long count, u64 seed) {
    OperandSource source(seed);
    Mismatches mismatches("RoundToInteger");
    for (unsigned long i = 0; i < count; ++i) {
        const Extended x = RoundOperand(source);
        const x87::Outcome mine = RunRound(x);
        const x87::Outcome theirs = x87::RoundToInteger(x);
        mismatches.Checked();
        if (!SameOutcome(mine, theirs)) mismatches.Add(Hex(x) + "  " + OutcomeText(mine) + "  " + OutcomeText(theirs));
    }
    mismatches.Expect();
}

void RunConversions(unsigned long count, u64 seed) {
    OperandSource source(seed);
    Mismatches signedOnes("FromInt64");
    Mismatches unsignedOnes("FromUint64");
    for (unsigned long i = 0; i < count; ++i) {
        const std::int64_t v = IntegerOperand(source);
        const x87::Outcome theirs = x87::FromInt64(v);
        signedOnes.Checked();
        // The engine's conversion reports no flags, so the reference must show that it raised
        // none; otherwise the conversion would not be exact.
        if (FromInt64(v) != theirs.value || theirs.flags != 0) {
            signedOnes.Add(std::to_string(v) + "  " + Hex(FromInt64(v)) + "  " + OutcomeText(theirs));
        }
        // The same 64 bits serve as the unsigned operand, so a negative v tests values from 2^63
        // up.
        const u64 u = static_cast<u64>(v);
        const x87::Outcome theirsU = x87::FromUint64(u);
        unsignedOnes.Checked();
        if (FromUint64(u) != theirsU.value || theirsU.flags != 0) {
            unsignedOnes.Add(std::to_string(u) + "  " + Hex(FromUint64(u)) + "  " + OutcomeText(theirsU));
        }
    }
    signedOnes.Expect();
    unsignedOnes.Expect();
}

void RunComparisons(unsigned long count, u64 seed) {
    OperandSource source(seed);
    Mismatches mismatches("Compare");
    for (unsigned long i = 0; i < count; ++i) {
        const Pair p = ComparePair(source);
        // Both sides return the order as a number, and no flags are compared here.
        const int mine = Compare(p.a, p.b);
        const int theirs = x87::Compare(p.a, p.b);
        mismatches.Checked();
        if (mine != theirs) {
            mismatches.Add(Hex(p.a) + " " + Hex(p.b) + "  " + std::to_string(mine) + "  " + std::to_string(theirs));
        }
    }
    mismatches.Expect();
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body.
// Inside a helper it would leave the helper and let the test go on.
#define ZIVORE_NEED_X87() \
    if (!x87::kHaveX87) GTEST_SKIP() << "long double is not the x87 format here"

// Asks for the x87 unit first, so a build without it gives that as the reason, whatever the
// environment says.
#define ZIVORE_NEED_LONG_RUN() \
    ZIVORE_NEED_X87();         \
    if (LongRunPairs() == 0) GTEST_SKIP() << "set ZIVORE_LONG_RUN=1 for the long differential run"

TEST(ExtendedAgainstX87, Add) {
    ZIVORE_NEED_X87();
    // The index must match the name of the test: 0 to 3 are Add, Subtract, Multiply and Divide.
    RunBinary(kBinaryCases[0], kDefaultPairs, kDefaultSeed);
}
TEST(ExtendedAgainstX87, Subtract) {
    ZIVORE_NEED_X87();
    RunBinary(kBinaryCases[1], kDefaultPairs, kDefaultSeed + 1);
}
TEST(ExtendedAgainstX87, Multiply) {
    ZIVORE_NEED_X87();
    RunBinary(kBinaryCases[2], kDefaultPairs, kDefaultSeed + 2);
}
TEST(ExtendedAgainstX87, Divide) {
    ZIVORE_NEED_X87();
    RunBinary(kBinaryCases[3], kDefaultPairs, kDefaultSeed + 3);
}
TEST(ExtendedAgainstX87, RoundToInteger) {
    ZIVORE_NEED_X87();
    RunRounding(kDefaultPairs, kDefaultSeed + 4);
}
TEST(ExtendedAgainstX87, FromInteger) {
    ZIVORE_NEED_X87();
    RunConversions(kDefaultPairs, kDefaultSeed + 5);
}
TEST(ExtendedAgainstX87, Compare) {
    ZIVORE_NEED_X87();
    RunComparisons(kDefaultPairs, kDefaultSeed + 6);
}

TEST(ExtendedAgainstX87LongRun, Add) {
    ZIVORE_NEED_LONG_RUN();
    // The long run repeats the same checks from another seed, so it adds new operands and does not
    // merely extend the default sequence.
    RunBinary(kBinaryCases[0], LongRunPairs(), kLongSeed);
}
TEST(ExtendedAgainstX87LongRun, Subtract) {
    ZIVORE_NEED_LONG_RUN();
    RunBinary(kBinaryCases[1], LongRunPairs(), kLongSeed + 1);
}
TEST(ExtendedAgainstX87LongRun, Multiply) {
    ZIVORE_NEED_LONG_RUN();
    RunBinary(kBinaryCases[2], LongRunPairs(), kLongSeed + 2);
}
TEST(ExtendedAgainstX87LongRun, Divide) {
    ZIVORE_NEED_LONG_RUN();
    RunBinary(kBinaryCases[3], LongRunPairs(), kLongSeed + 3);
}
TEST(ExtendedAgainstX87LongRun, RoundToInteger) {
    ZIVORE_NEED_LONG_RUN();
    RunRounding(LongRunPairs(), kLongSeed + 4);
}
TEST(ExtendedAgainstX87LongRun, FromInteger) {
    ZIVORE_NEED_LONG_RUN();
    RunConversions(LongRunPairs(), kLongSeed + 5);
}
TEST(ExtendedAgainstX87LongRun, Compare) {
    ZIVORE_NEED_LONG_RUN();
    RunComparisons(LongRunPairs(), kLongSeed + 6);
}

}  // namespace
}  // namespace zivore
