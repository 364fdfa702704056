// Reads cases from standard input, one a line, and writes what the exact
// decimal mode gives for each, one a line, for exact_decimal.py to compare
// with its own arithmetic:
//   S MODE DIGITS SCALE TEXT   the scaled text of TEXT (MODE E: Enlarge, R: Reduce)
//   H MODE DIGITS SCALE        the header's factor text
// A refused text gives "!invalid", a result beyond the range "!overflow".

#include <iostream>
#include <sstream>
#include <string>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/ExactDecimal.h"

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string lastKey;
    zivore::DecimalFactor factor;
    bool factorFailed = false;
    std::string factorError;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string kind, mode, digits, scale, text;
        fields >> kind >> mode >> digits >> scale >> text;
        const std::string key = mode + ' ' + digits + ' ' + scale;
        if (key != lastKey) {
            lastKey = key;
            factorFailed = false;
            try {
                factor = zivore::ChosenDecimalFactor(scale, mode == "E", mode == "R", '.', std::stoi(digits),
                                                     zivore::DecimalFactor{});
            } catch (const zivore::EOverflow&) {
                factorFailed = true;
                factorError = "!overflow";
            } catch (const zivore::EConvertError&) {
                factorFailed = true;
                factorError = "!invalid";
            }
        }
        if (factorFailed) {
            std::cout << factorError << '\n';
            continue;
        }
        if (kind == "H") {
            std::cout << zivore::FormatDecimalFactor(factor) << '\n';
            continue;
        }
        try {
            std::cout << zivore::ScaleDecimal(text, factor) << '\n';
        } catch (const zivore::EOverflow&) {
            std::cout << "!overflow\n";
        } catch (const zivore::EConvertError& e) {
            // The message must be the default reading's, which quotes a long text by its ends.
            const std::string expected = "'" + zivore::QuoteNumberText(text) + "' is not a valid floating point value";
            std::cout << (e.Message() == expected ? "!invalid" : "!message " + e.Message()) << '\n';
        }
    }
    return 0;
}
