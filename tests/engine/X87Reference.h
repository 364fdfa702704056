#pragma once
// The processor's own x87 unit as the reference for the Extended arithmetic.
//
// Each operation runs as a few inline x87 instructions with the control word
// 0x037F (all exceptions masked, 64-bit precision, round to nearest): load the
// operands straight from the Extended objects (whose first ten bytes are the
// x87 memory format), clear the status word, compute, store the result and read
// the status word. Loading and storing the 80-bit format raises nothing, not
// even for a signalling NaN, so the status word shows the operation alone.
//
// Only test code runs this; where the build's long double is not the x87
// format, kHaveX87 is false and the differential tests skip.

#include <cstdint>

#include "number/Extended.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
#define ZIVORE_HAVE_X87 1
#else
#define ZIVORE_HAVE_X87 0
#endif

namespace zivore::x87 {

inline constexpr bool kHaveX87 = ZIVORE_HAVE_X87 != 0;

// The status-word bits compared with the engine's flags: IE, ZE, OE, UE, PE.
// The denormal-operand bit DE (0x02) has no counterpart in the engine and is
// left out, as are the stack-fault and condition-code bits.
inline constexpr unsigned kComparedFlags = 0x3D;

struct Outcome {
    Extended value;
    unsigned flags = 0;  // status-word bits, masked with kComparedFlags
};

#if ZIVORE_HAVE_X87

namespace detail {
inline constexpr std::uint16_t kControlWord = 0x037F;
}  // namespace detail

// a op b with op one of fadd, fsub, fmul, fdiv in the form st(0) = st(0) op st(1),
// st(0) holding a. The destination is st(0), so the AT&T operand order of the
// non-commutative forms does not come into play.
#define ZIVORE_X87_BINARY(name, instruction)                         \
    inline Outcome name(Extended a, Extended b) {                    \
        Outcome out;                                                 \
        std::uint16_t status = 0;                                    \
        __asm__ volatile(                                            \
            "fldcw %[cw]\n\t"                                        \
            "fnclex\n\t"                                             \
            "fldt %[b]\n\t"                                          \
            "fldt %[a]\n\t" instruction                              \
            " %%st(1), %%st\n\t"                                     \
            "fnstsw %[sw]\n\t"                                       \
            "fstpt %[r]\n\t"                                         \
            "fstp %%st(0)\n\t"                                       \
            : [r] "=m"(out.value), [sw] "=m"(status)                 \
            : [a] "m"(a), [b] "m"(b), [cw] "m"(detail::kControlWord) \
            : "st", "st(1)", "memory");                              \
        out.flags = status & kComparedFlags;                         \
        return out;                                                  \
    }

ZIVORE_X87_BINARY(Add, "fadd")
ZIVORE_X87_BINARY(Subtract, "fsub")
ZIVORE_X87_BINARY(Multiply, "fmul")
ZIVORE_X87_BINARY(Divide, "fdiv")

#undef ZIVORE_X87_BINARY

inline Outcome RoundToInteger(Extended x) {
    Outcome out;
    std::uint16_t status = 0;
    __asm__ volatile(
        "fldcw %[cw]\n\t"
        "fnclex\n\t"
        "fldt %[x]\n\t"
        "frndint\n\t"
        "fnstsw %[sw]\n\t"
        "fstpt %[r]\n\t"
        : [r] "=m"(out.value), [sw] "=m"(status)
        : [x] "m"(x), [cw] "m"(detail::kControlWord)
        : "st", "memory");
    out.flags = status & kComparedFlags;
    return out;
}

inline Outcome FromInt64(std::int64_t v) {
    Outcome out;
    std::uint16_t status = 0;
    __asm__ volatile(
        "fldcw %[cw]\n\t"
        "fnclex\n\t"
        "fildll %[v]\n\t"
        "fnstsw %[sw]\n\t"
        "fstpt %[r]\n\t"
        : [r] "=m"(out.value), [sw] "=m"(status)
        : [v] "m"(v), [cw] "m"(detail::kControlWord)
        : "st", "memory");
    out.flags = status & kComparedFlags;
    return out;
}

// x87 loads signed integers only: v >= 2^63 is loaded as v - 2^64 and 2^64 is
// added back, which is exact because the sum has at most 64 significant bits.
inline Outcome FromUint64(std::uint64_t v) {
    const Outcome low = FromInt64(static_cast<std::int64_t>(v));
    if (static_cast<std::int64_t>(v) >= 0) return low;
    const Outcome sum = Add(low.value, MakeExtended(false, kExtendedBias + 64, std::uint64_t{1} << 63));
    return Outcome{sum.value, low.flags | sum.flags};
}

// -1, 0 or 1 as fucomi orders a against b, or 2 when they are unordered.
inline int Compare(Extended a, Extended b) {
    bool zero = false;
    bool carry = false;
    bool parity = false;
    __asm__ volatile(
        "fldcw %[cw]\n\t"
        "fldt %[b]\n\t"
        "fldt %[a]\n\t"
        "fucomip %%st(1), %%st\n\t"
        "fstp %%st(0)\n\t"
        : "=@ccz"(zero), "=@ccc"(carry), "=@ccp"(parity)
        : [a] "m"(a), [b] "m"(b), [cw] "m"(detail::kControlWord)
        : "st", "st(1)", "memory");
    if (parity) return 2;
    if (zero) return 0;
    return carry ? -1 : 1;
}

#else

// Stand-ins so that the tests compile everywhere; they skip before calling these.
inline Outcome Add(Extended, Extended) { return {}; }
inline Outcome Subtract(Extended, Extended) { return {}; }
inline Outcome Multiply(Extended, Extended) { return {}; }
inline Outcome Divide(Extended, Extended) { return {}; }
inline Outcome RoundToInteger(Extended) { return {}; }
inline Outcome FromInt64(std::int64_t) { return {}; }
inline Outcome FromUint64(std::uint64_t) { return {}; }
inline int Compare(Extended, Extended) { return 2; }

#endif  // ZIVORE_HAVE_X87

}  // namespace zivore::x87
