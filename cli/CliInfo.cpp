#include "CliInfo.h"

#include <cstddef>
#include <cstdint>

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
    constexpr std::size_t kColumn = 23;
    std::string factor = FactorText(info);
    if (factor.front() == ' ') factor.erase(0, 1);
    std::string report = ShownName(source) + ": " + GroupedCount(info.vertexLines) +
                         (info.vertexLines == 1 ? " vertex" : " vertices") + ", scale factor " + factor + '\n';
    if (info.vertexLines == 0) return report;
    auto row = [&](const std::string& label, const std::string& min, const std::string& max, const std::string& size) {
        report += Padded("  " + label, kLabel) + Padded(min, kColumn) + Padded(max, kColumn) + size + '\n';
    };
    row("", "min", "max", "size");
    constexpr const char* kAxisNames[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < info.axes.size(); ++i) {
        const AxisRange& axis = info.axes[i];
        const std::string name = kAxisNames[i];
        if (axis.count == 0) {
            row(name, "-", "-", "-");
            row(name + " scaled", "-", "-", "-");
            continue;
        }
        row(name, ValueText(axis.fileMin), ValueText(axis.fileMax), ExtentText(axis.fileMin, axis.fileMax));
        if (info.decimal) {
            row(name + " scaled", ValueText(axis.decimalMin), ValueText(axis.decimalMax),
                ExtentText(axis.decimalMin, axis.decimalMax));
        } else {
            row(name + " scaled", ValueText(axis.scaledMin), ValueText(axis.scaledMax),
                ExtentText(axis.scaledMin, axis.scaledMax));
        }
    }
    return report;
}

}  // namespace zivore::cli
