#pragma once
// The unit presets of --from and --to: the mode and the scale text that turn
// coordinates measured in one unit into coordinates in another.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zivore::cli {

struct Unit {
    std::string_view name;
    // The unit's length in micrometres: every preset is a whole number of them.
    std::uint64_t micrometres;
    std::string_view description;
};

// m, cm, mm, in, ft, pnu and pnu4, in that order.
const std::array<Unit, 7>& Units();
// The preset of that exact name, or nullptr.
const Unit* FindUnit(std::string_view name);
// "m, cm, mm, in, ft, pnu, pnu4".
std::string UnitNames();

struct UnitScale {
    bool reduce = false;
    // The exact decimal value, with "." as its decimal mark.
    std::string text;
};

// The mode and scale text for coordinates measured in `from`, to be measured
// in `to`, under the window's two factor rules: Enlarge multiplies by the
// text's value, size(from)/size(to); Reduce by its reciprocal, the text being
// size(to)/size(from). The direction is the one whose ratio is a terminating
// decimal; where both are, the one whose text is at least 1 (Enlarge for the
// same unit twice). Nothing when neither ratio terminates.
std::optional<UnitScale> ScaleBetween(const Unit& from, const Unit& to);

// The exact decimal text of numerator / denominator, with "." as its mark,
// when it terminates; nothing otherwise (or for a zero denominator).
std::optional<std::string> ExactDecimal(std::uint64_t numerator, std::uint64_t denominator);

}  // namespace zivore::cli
