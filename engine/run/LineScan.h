#pragma once
// The byte classes of a body (line ends, the characters of numbers) and the
// scans over them that the line rule (LineRule.h) is built on.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
#include <emmintrin.h>
#endif

namespace zivore {

inline constexpr std::uint8_t kCR = 13;
inline constexpr std::uint8_t kLF = 10;
inline constexpr std::uint8_t kCtrlZ = 26;

inline bool IsLineEnd(std::uint8_t c) { return c == kCR || c == kLF; }

// A number of a vertex line starts with one of "0123456789+-.e" and goes on
// with those and with 'E' (an upper-case E right after a number character
// is its exponent letter).
inline constexpr std::uint8_t kStartsNumber = 1;
inline constexpr std::uint8_t kGoesOnInNumber = 2;
inline constexpr std::array<std::uint8_t, 256> kNumberClass = [] {
    std::array<std::uint8_t, 256> classes{};
    for (const char c : std::string_view("0123456789+-.e")) {
        classes[static_cast<std::uint8_t>(c)] = kStartsNumber | kGoesOnInNumber;
    }
    classes['E'] = kGoesOnInNumber;
    return classes;
}();

inline bool IsNumberChar(std::uint8_t c) { return (kNumberClass[c] & kStartsNumber) != 0; }
inline bool GoesOnInNumber(std::uint8_t c) { return (kNumberClass[c] & kGoesOnInNumber) != 0; }

#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
// The bytes of the 16 at `p` that are CR or LF, all ones each.
inline __m128i LineEndBytes(const std::uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kCR))),
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kLF))));
}

inline unsigned LineEndBits(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }

// The scans for line ends take the first 32 bytes sixteen at a time: most
// lines of a model end within them.
inline constexpr int kShortSteps = 2;

// A bit for each of the 64 bytes at `p` that is CR or LF, the first byte's
// lowest; 0 when there is none.
inline std::uint64_t LineEndBits64(const std::uint8_t* p) {
    const __m128i a = LineEndBytes(p);
    const __m128i b = LineEndBytes(p + 16);
    const __m128i c = LineEndBytes(p + 32);
    const __m128i d = LineEndBytes(p + 48);
    // One test for the usual case of a long line, none of them.
    if (LineEndBits(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) return 0;
    return std::uint64_t{LineEndBits(a)} | std::uint64_t{LineEndBits(b)} << 16 | std::uint64_t{LineEndBits(c)} << 32 |
           std::uint64_t{LineEndBits(d)} << 48;
}

#endif

// The first CR or LF in [from, to), or `to` when there is none. Reads
// nothing outside that range. Where SSE2 is there, sixteen bytes at a time
// over the first 32, then sixty-four at a time over a long line; otherwise,
// on little-endian machines, eight: a byte of a word w is CR or LF exactly
// when the corresponding byte of w ^ 0x0D.. or w ^ 0x0A.. is zero, and the
// classic zero-byte test flags the lowest such byte correctly (its false
// alarms only ever lie above a true one).
inline const std::uint8_t* FindLineEnd(const std::uint8_t* from, const std::uint8_t* to) {
    const std::uint8_t* p = from;
#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
    for (int step = 0; step < kShortSteps && to - p >= 16; ++step, p += 16) {
        if (const unsigned found = LineEndBits(LineEndBytes(p)); found != 0) return p + std::countr_zero(found);
    }
    for (; to - p >= 64; p += 64) {
        if (const std::uint64_t found = LineEndBits64(p); found != 0) return p + std::countr_zero(found);
    }
    for (; to - p >= 16; p += 16) {
        if (const unsigned found = LineEndBits(LineEndBytes(p)); found != 0) return p + std::countr_zero(found);
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        for (; to - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t crs = word ^ (kOnes * kCR);
            const std::uint64_t lfs = word ^ (kOnes * kLF);
            const std::uint64_t found = ((crs - kOnes) & ~crs & kHighs) | ((lfs - kOnes) & ~lfs & kHighs);
            if (found != 0) return p + std::countr_zero(found) / 8;
        }
    }
#endif
    while (p < to && !IsLineEnd(*p)) ++p;
    return p;
}

// The last CR or LF in [from, to), or nullptr when there is none. Reads
// nothing outside that range. From the end where SSE2 is there: sixteen
// bytes at a time over the last 32, then sixty-four at a time over a long
// line.
inline const std::uint8_t* FindLastLineEnd(const std::uint8_t* from, const std::uint8_t* to) {
    const std::uint8_t* p = to;
#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
    for (int step = 0; step < kShortSteps && p - from >= 16; ++step, p -= 16) {
        if (const unsigned found = LineEndBits(LineEndBytes(p - 16)); found != 0) {
            return p - 1 - std::countl_zero(static_cast<std::uint16_t>(found));
        }
    }
    for (; p - from >= 64; p -= 64) {
        if (const std::uint64_t found = LineEndBits64(p - 64); found != 0) return p - 1 - std::countl_zero(found);
    }
    for (; p - from >= 16; p -= 16) {
        if (const unsigned found = LineEndBits(LineEndBytes(p - 16)); found != 0) {
            return p - 1 - std::countl_zero(static_cast<std::uint16_t>(found));
        }
    }
#endif
    while (p > from) {
        --p;
        if (IsLineEnd(*p)) return p;
    }
    return nullptr;
}

// The start of the first vertex line ("v" and a blank) that follows a line
// end in [from, to): the place after the first CR or LF there that is
// followed by those two bytes within the range; `to` when there is none. So
// that the lines up to it go by in one scan, not one scan per line. Reads
// nothing outside the range; sixteen places at a time where SSE2 is there.
inline const std::uint8_t* FindVertexLineAfterEnd(const std::uint8_t* from, const std::uint8_t* to) {
    const std::uint8_t* p = from;
#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
    const __m128i v = _mm_set1_epi8('v');
    const __m128i blank = _mm_set1_epi8(' ');
    for (; to - p >= 18; p += 16) {
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i blanks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const __m128i found = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(ends, cr), _mm_cmpeq_epi8(ends, lf)),
                                            _mm_and_si128(_mm_cmpeq_epi8(vs, v), _mm_cmpeq_epi8(blanks, blank)));
        const int places = _mm_movemask_epi8(found);
        if (places != 0) return p + std::countr_zero(static_cast<unsigned>(places)) + 1;
    }
#endif
    for (; to - p >= 3; ++p) {
        if (IsLineEnd(p[0]) && p[1] == 'v' && p[2] == ' ') return p + 1;
    }
    return to;
}

// The start of the first line that follows a line end in [from, to) and
// begins with "v " or "vn" (a vertex or normal line), or with "f " when
// `faces`: the place after that line end; `to` when there is none. For the
// scans that turn coordinates, so that the texture and other lines between
// go by in one scan. Reads nothing outside the range; sixteen places at a
// time where SSE2 is there.
inline const std::uint8_t* FindTurnedLineAfterEnd(const std::uint8_t* from, const std::uint8_t* to, bool faces) {
    const std::uint8_t* p = from;
#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
    const __m128i v = _mm_set1_epi8('v');
    const __m128i n = _mm_set1_epi8('n');
    const __m128i f = _mm_set1_epi8('f');
    // All ones when face lines count, else nothing.
    const __m128i facesCount = _mm_set1_epi8(static_cast<char>(faces ? 0xFF : 0));
    const __m128i blank = _mm_set1_epi8(' ');
    for (; to - p >= 18; p += 16) {
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const __m128i atEnd = _mm_or_si128(_mm_cmpeq_epi8(ends, cr), _mm_cmpeq_epi8(ends, lf));
        const __m128i blanks = _mm_cmpeq_epi8(seconds, blank);
        const __m128i vertex =
            _mm_and_si128(_mm_cmpeq_epi8(firsts, v), _mm_or_si128(blanks, _mm_cmpeq_epi8(seconds, n)));
        const __m128i face = _mm_and_si128(facesCount, _mm_and_si128(_mm_cmpeq_epi8(firsts, f), blanks));
        const int places = _mm_movemask_epi8(_mm_and_si128(atEnd, _mm_or_si128(vertex, face)));
        if (places != 0) return p + std::countr_zero(static_cast<unsigned>(places)) + 1;
    }
#endif
    for (; to - p >= 3; ++p) {
        if (!IsLineEnd(p[0])) continue;
        if (p[1] == 'v' && (p[2] == ' ' || p[2] == 'n')) return p + 1;
        if (faces && p[1] == 'f' && p[2] == ' ') return p + 1;
    }
    return to;
}

// The first byte in [from, to) that does not go on in a number, or `to`.
// Reads nothing outside that range. Sixteen bytes at a time where SSE2 is
// there, so that the end of a number costs no mispredicted branch.
inline const std::uint8_t* SkipNumberChars(const std::uint8_t* from, const std::uint8_t* to) {
    const std::uint8_t* p = from;
#if defined(__SSE2__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
    // The bytes '+' to '9' are "+,-./0123456789": a byte b is one of them
    // when b - '+', taken unsigned, is at most 14 (its minimum with 14 is
    // itself); ',' and '/' are not number characters. 'e' and 'E' are the
    // bytes that are 'e' with the 0x20 bit set.
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i fourteen = _mm_set1_epi8(14);
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    const __m128i e = _mm_set1_epi8('e');
    for (; to - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i fromPlus = _mm_sub_epi8(bytes, plus);
        const __m128i upToNine = _mm_cmpeq_epi8(_mm_min_epu8(fromPlus, fourteen), fromPlus);
        const __m128i notNumber = _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, slash));
        const __m128i exponent = _mm_cmpeq_epi8(_mm_or_si128(bytes, lowerCase), e);
        const __m128i goesOn = _mm_or_si128(_mm_andnot_si128(notNumber, upToNine), exponent);
        const unsigned stops = ~static_cast<unsigned>(_mm_movemask_epi8(goesOn)) & 0xFFFFu;
        if (stops != 0) return p + std::countr_zero(stops);
    }
#endif
    while (p < to && GoesOnInNumber(*p)) ++p;
    return p;
}

}  // namespace zivore
