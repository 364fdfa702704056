// The unit presets of --from and --to: for every pair, the mode and the exact
// scale text.

#include "UnitScale.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace zivore::cli {
namespace {

// Checks how pairs of unit presets become a scale, and the pieces that scale rests on. The first
// test looks units up by name, asks for the scale between them and compares its mode and text with
// a hand-written table, then shows the table to be complete against the preset list. The other two
// pin the unit sizes and names, and the exact decimal text of a fraction.
TEST(UnitScale, EveryPairOfUnits) {
    const struct {
        const char* from;
        const char* to;
        // True when a length is divided by the text, false when it is multiplied. The text alone
        // is ambiguous: m to in and in to m both give 0.0254 and differ only here.
        bool reduce;
        const char* text;
    } pairs[] = {
        {"m", "m", false, "1"},          {"m", "cm", false, "100"},       {"m", "mm", false, "1000"},
        {"m", "in", true, "0.0254"},     {"m", "ft", true, "0.3048"},     {"m", "pnu", true, "2.62128"},
        {"m", "pnu4", true, "2.4384"},

        {"cm", "m", true, "100"},        {"cm", "cm", false, "1"},        {"cm", "mm", false, "10"},
        {"cm", "in", true, "2.54"},      {"cm", "ft", true, "30.48"},     {"cm", "pnu", true, "262.128"},
        {"cm", "pnu4", true, "243.84"},

        {"mm", "m", true, "1000"},       {"mm", "cm", true, "10"},        {"mm", "mm", false, "1"},
        {"mm", "in", true, "25.4"},      {"mm", "ft", true, "304.8"},     {"mm", "pnu", true, "2621.28"},
        {"mm", "pnu4", true, "2438.4"},

        {"in", "m", false, "0.0254"},    {"in", "cm", false, "2.54"},     {"in", "mm", false, "25.4"},
        {"in", "in", false, "1"},        {"in", "ft", true, "12"},        {"in", "pnu", true, "103.2"},
        {"in", "pnu4", true, "96"},

        {"ft", "m", false, "0.3048"},    {"ft", "cm", false, "30.48"},    {"ft", "mm", false, "304.8"},
        {"ft", "in", false, "12"},       {"ft", "ft", false, "1"},        {"ft", "pnu", true, "8.6"},
        {"ft", "pnu4", true, "8"},

        {"pnu", "m", false, "2.62128"},  {"pnu", "cm", false, "262.128"}, {"pnu", "mm", false, "2621.28"},
        {"pnu", "in", false, "103.2"},   {"pnu", "ft", false, "8.6"},     {"pnu", "pnu", false, "1"},
        {"pnu", "pnu4", false, "1.075"},

        {"pnu4", "m", false, "2.4384"},  {"pnu4", "cm", false, "243.84"}, {"pnu4", "mm", false, "2438.4"},
        {"pnu4", "in", false, "96"},     {"pnu4", "ft", false, "8"},      {"pnu4", "pnu", true, "1.075"},
        {"pnu4", "pnu4", false, "1"},
    };
    std::set<std::string> seen;
    for (const auto& p : pairs) {
        const Unit* from = FindUnit(p.from);
        const Unit* to = FindUnit(p.to);
        // These checks stop the test, because the pointers and then the optional are dereferenced
        // below; the later mismatches are only recorded, so one run reports every wrong pair.
        ASSERT_NE(from, nullptr) << p.from;
        ASSERT_NE(to, nullptr) << p.to;
        const std::optional<UnitScale> scale = ScaleBetween(*from, *to);
        ASSERT_TRUE(scale.has_value()) << p.from << " to " << p.to;
        EXPECT_EQ(scale->reduce, p.reduce) << p.from << " to " << p.to;
        EXPECT_EQ(scale->text, p.text) << p.from << " to " << p.to;
        // The separator keeps the two names apart: without it, m to mm and mm to m would both be
        // "mmm".
        seen.insert(std::string(p.from) + ">" + p.to);
    }
    // The table covers every pair of the presets.
    EXPECT_EQ(seen.size(), Units().size() * Units().size());
    // The set drops repeated rows, so its size proves 49 distinct pairs but not which ones; this
    // loop ties them to the preset names.
    for (const Unit& from : Units()) {
        for (const Unit& to : Units()) {
            EXPECT_EQ(seen.count(std::string(from.name) + ">" + std::string(to.name)), 1u) << from.name << to.name;
        }
    }
}

TEST(UnitScale, SizesAndNames) {
    const struct {
        const char* name;
        // Whole micrometres keep every size an integer, even pnu: 8.6 ft of 304800 make 2621280.
        std::uint64_t micrometres;
    } sizes[] = {{"m", 1000000}, {"cm", 10000},    {"mm", 1000},     {"in", 25400},
                 {"ft", 304800}, {"pnu", 2621280}, {"pnu4", 2438400}};
    for (const auto& s : sizes) {
        const Unit* unit = FindUnit(s.name);
        ASSERT_NE(unit, nullptr) << s.name;
        EXPECT_EQ(unit->micrometres, s.micrometres) << s.name;
    }
    // Lookup is by exact name: case matters, and longer spellings or an empty name find nothing.
    EXPECT_EQ(FindUnit("M"), nullptr);
    EXPECT_EQ(FindUnit("inch"), nullptr);
    EXPECT_EQ(FindUnit(""), nullptr);
    EXPECT_EQ(UnitNames(), "m, cm, mm, in, ft, pnu, pnu4");
}

TEST(UnitScale, ExactDecimal) {
    const struct {
        std::uint64_t numerator;
        std::uint64_t denominator;
        // Empty when no finite decimal exists: 1/3 and 5/43 (ft to pnu, 304800/2621280) never end,
        // and 7/0 has no value. 600/6 still gives 100, since the factor 3 cancels.
        std::optional<std::string> text;
    } cases[] = {
        {1, 8, "0.125"},      {10, 4, "2.5"},        {3, 20, "0.15"},      {1, 1024, "0.0009765625"},
        {1, 3125, "0.00032"}, {100, 1, "100"},       {600, 6, "100"},      {0, 5, "0"},
        {1, 3, std::nullopt}, {5, 43, std::nullopt}, {7, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExactDecimal(c.numerator, c.denominator), c.text) << c.numerator << "/" << c.denominator;
    }
}

}  // namespace
}  // namespace zivore::cli
