/*
 * Turns two unit lengths into a mode and a decimal scale text, in whole-number arithmetic so that
 * no rounding enters. ScaleBetween puts both ratios of the lengths through ExactDecimal and keeps
 * a direction whose decimal terminates. Lookup and the name list both read the one table in Units.
 */
#include "UnitScale.h"

#include <numeric>

namespace zivore::cli {

const std::array<Unit, 7>& Units() {
    // Static, so the pointers FindUnit returns into it stay valid until the program ends.
    static const std::array<Unit, 7> units = {{
        {"m", 1'000'000, "metre, 100 cm"},
        {"cm", 10'000, "centimetre"},
        {"mm", 1'000, "millimetre, 0.1 cm"},
        {"in", 25'400, "inch, 2.54 cm"},
        {"ft", 304'800, "foot, 30.48 cm"},
        {"pnu", 2'621'280, "Poser native unit, 262.128 cm (8.6 ft)"},
        {"pnu4", 2'438'400, "older Poser native unit, 243.84 cm (8 ft)"},
    }};
    return units;
}

const Unit* FindUnit(std::string_view name) {
    for (const Unit& unit : Units()) {
        if (unit.name == name) return &unit;
    }
    return nullptr;
}

std::string UnitNames() {
    std::string names;
    for (const Unit& unit : Units()) {
        if (!names.empty()) names += ", ";
        names += unit.name;
    }
    return names;
}

std::optional<std::string> ExactDecimal(std::uint64_t numerator, std::uint64_t denominator) {
    if (denominator == 0) return std::nullopt;
    const std::uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    // A reduced fraction terminates when its denominator is 2^twos * 5^fives;
    // it then has max(twos, fives) decimals.
    int twos = 0;
    int fives = 0;
    std::uint64_t rest = denominator;
    while (rest % 2 == 0) {
        rest /= 2;
        ++twos;
    }
    while (rest % 5 == 0) {
        rest /= 5;
        ++fives;
    }
    if (rest != 1) return std::nullopt;
    const int decimals = twos > fives ? twos : fives;
    std::uint64_t power = 1;
    // The power fits 64 bits up to 19 decimals. For 25,400 / 10,000, reduced to 127 / 50, two
    // decimals give 127 * (100 / 50) = 254, hence "2.54".
    for (int i = 0; i < decimals; ++i) power *= 10;
    // numerator / denominator = scaled / 10^decimals exactly.
    const std::uint64_t scaled = numerator * (power / denominator);
    std::string text = std::to_string(scaled / power);
    if (decimals > 0) {
        std::string fraction = std::to_string(scaled % power);
        text += '.';
        // Puts back the leading zeros of the fraction: 1 / 1000 leaves "1", padded to "001".
        text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += fraction;
    }
    return text;
}

std::optional<UnitScale> ScaleBetween(const Unit& from, const Unit& to) {
    std::optional<std::string> enlarge = ExactDecimal(from.micrometres, to.micrometres);
    std::optional<std::string> reduce = ExactDecimal(to.micrometres, from.micrometres);
    if (enlarge && reduce) {
        // Both exact: the one whose text is at least 1.
        if (from.micrometres >= to.micrometres) return UnitScale{false, *enlarge};
        return UnitScale{true, *reduce};
    }
    // Centimetres to inches has only the reciprocal, 2.54, so it reduces; inches to centimetres
    // enlarges by the same text.
    if (enlarge) return UnitScale{false, *enlarge};
    if (reduce) return UnitScale{true, *reduce};
    return std::nullopt;
}

}  // namespace zivore::cli
