// Compares ScaleNumber with vectors made by the exact model in
// tests/reference/scale_model.py on thousands of random number texts.
// ZIVORE_SCALE_VECTORS names another vector file, for a longer run:
//   tests/reference/scale_model.py 200000 7 > /tmp/v.txt
//   ZIVORE_SCALE_VECTORS=/tmp/v.txt ScaleVectorsTest

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Errors.h"
#include "number/NumberScaling.h"

namespace zivore {
namespace {

// Each vector line gives a mode, a factor text, a number text and the expected result. The test
// builds the factor and compares strings, with thrown errors turned into the markers !overflow and
// !invalid so that the file can expect them like any other result.
std::string Scaled(const std::string& number, Real6 factor) {
    Real6 scratch;
    try {
        return ScaleNumber(number, factor, scratch);
    } catch (const EOverflow&) {
        return "!overflow";
    } catch (const EConvertError&) {
        return "!invalid";
    }
}

TEST(ScaleVectors, MatchTheExactModel) {
    const char* other = std::getenv("ZIVORE_SCALE_VECTORS");
    const std::string path = other != nullptr ? other : ZIVORE_FIXTURES "/scale-vectors.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "missing vector file " << path;
    std::string line;
    int checked = 0;
    int mismatches = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string mode, factorText, number, expected;
        // Fields split at white space, so none may be empty or hold a blank; an empty line stops
        // the test.
        ASSERT_TRUE(fields >> mode >> factorText >> number >> expected) << line;
        // Any mode but V means a reciprocal. This runs outside Scaled, so a factor text that
        // throws fails the test instead of giving !invalid.
        const Real6 factor = mode == "V" ? FactorFromValue(factorText, '.') : FactorFromReciprocal(factorText, '.');
        const std::string actual = Scaled(number, factor);
        // Mismatches past the 20th are still counted, just not printed.
        if (actual != expected && ++mismatches <= 20) {
            ADD_FAILURE() << mode << ' ' << factorText << ' ' << number << ": expected " << expected << ", got "
                          << actual;
        }
        ++checked;
    }
    EXPECT_EQ(mismatches, 0) << "of " << checked << " vectors";
    // Without this, an empty file would pass with 0 mismatches.
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace zivore
