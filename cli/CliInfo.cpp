#include "CliInfo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CliNames.h"
#include "number/NumberScaling.h"

namespace zivore::cli {

namespace {

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string GroupedCount(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string InfoReport(const std::string& source, const ModelInfo& info) {
    constexpr std::size_t kLabel = 14;
    // Between the columns, each as wide as its longest text.
    constexpr std::size_t kGap = 3;
    std::string factor = FormatFactor(FromReal6(info.factor));
    if (factor.front() == ' ') factor.erase(0, 1);
    std::string report = ShownName(source) + ": " + GroupedCount(info.vertexLines) +
                         (info.vertexLines == 1 ? " vertex" : " vertices") + ", scale factor " + factor + '\n';
    if (info.vertexLines == 0) return report;
    using Row = std::array<std::string, 5>;
    std::vector<Row> rows{{"", "min", "max", "size", "centre"}};
    auto values = [&](const std::string& label, Real6 min, Real6 max) {
        rows.push_back({label, ValueText(min), ValueText(max), ExtentText(min, max), CentreText(min, max)});
    };
    auto none = [&](const std::string& label) { rows.push_back({label, "-", "-", "-", "-"}); };
    constexpr const char* kAxisNames[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < info.axes.size(); ++i) {
        const AxisRange& axis = info.axes[i];
        const std::string name = kAxisNames[i];
        if (axis.count == 0) {
            none(name);
            none(name + " scaled");
            continue;
        }
        values(name, axis.min, axis.max);
        values(name + " scaled", axis.scaledMin, axis.scaledMax);
    }
    if (info.placed) {
        // The destination's axes, as the turn, the mirror and the moves leave them.
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& extent = info.placedAxes[j];
            const std::string label = std::string(kAxisNames[j]) + " placed";
            if (extent.count == 0) {
                none(label);
            } else {
                values(label, extent.min, extent.max);
            }
        }
    }
    std::array<std::size_t, 5> widths{kLabel, 0, 0, 0, 0};
    for (const Row& row : rows) {
        for (std::size_t c = 1; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size() + kGap);
    }
    for (const Row& row : rows) {
        std::string line = Padded("  " + row[0], widths[0]);
        for (std::size_t c = 1; c + 1 < row.size(); ++c) line += Padded(row[c], widths[c]);
        report += line + row.back() + '\n';
    }
    return report;
}

}  // namespace zivore::cli
