/*
 * Turns the figures of a ModelInfo into text, either a table for a reader or JSON for a script,
 * and returns it as strings without writing anything. Both forms take their numbers from the same
 * ValueText, ExtentText, CentreText and FactorText, so their digits agree; JsonNumber then only
 * mends what JSON does not allow. An axis without values becomes dashes in the table and null in
 * JSON. InfoJson and InfoJsonFailure each give one complete object, and InfoJsonDocument joins
 * such objects into the document.
 */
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

// A text already as wide as the column comes back whole, never cut. The width counts bytes.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string GroupedCount(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits from itself to the
        // end: in 2418 that is the 4, at i = 1. Without the test of i, 418 would become ",418".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// All rows are gathered before any is laid out, because a column's width depends on its longest
// text in the whole table.
std::string InfoReport(const std::string& source, const ModelInfo& info) {
    // The longest label, such as "  x scaled" with its indent, takes 10 of these 14, which leaves
    // 4 blanks before the values.
    constexpr std::size_t kLabel = 14;
    // Between the columns, each as wide as its longest text.
    constexpr std::size_t kGap = 3;
    std::string factor = FactorText(info);
    // Drops a leading blank, which would double the one after "scale factor". front() needs a text
    // that is not empty.
    if (factor.front() == ' ') factor.erase(0, 1);
    std::string report = ShownName(source) + ": " + GroupedCount(info.vertexLines) +
                         (info.vertexLines == 1 ? " vertex" : " vertices") + ", scale factor " + factor + '\n';
    // Without vertices there are no ranges to show, so the headline is the whole report.
    if (info.vertexLines == 0) return report;
    using Row = std::array<std::string, 5>;
    // The headings are a row like the others, so they count towards the widths too.
    std::vector<Row> rows{{"", "min", "max", "size", "centre"}};
    auto values = [&](const std::string& label, Real6 min, Real6 max) {
        rows.push_back({label, ValueText(min), ValueText(max), ExtentText(min, max), CentreText(min, max)});
    };
    // The same columns as `values`, for the decimal type: the overloads called differ, the layout
    // does not.
    auto exact = [&](const std::string& label, const DecimalValue& min, const DecimalValue& max) {
        rows.push_back({label, ValueText(min), ValueText(max), ExtentText(min, max), CentreText(min, max)});
    };
    auto none = [&](const std::string& label) { rows.push_back({label, "-", "-", "-", "-"}); };
    constexpr const char* kAxisNames[] = {"x", "y", "z"};
    // The index picks the name as well, so neither `axes` nor `placedAxes` may hold more than the
    // three named here.
    for (std::size_t i = 0; i < info.axes.size(); ++i) {
        const AxisRange& axis = info.axes[i];
        const std::string name = kAxisNames[i];
        if (axis.count == 0) {
            none(name);
            none(name + " scaled");
            continue;
        }
        exact(name, axis.fileMin, axis.fileMax);
        // The range in the file is a DecimalValue in either mode; only the scaled one depends on
        // info.decimal.
        if (info.decimal) {
            exact(name + " scaled", axis.decimalMin, axis.decimalMax);
        } else {
            values(name + " scaled", axis.scaledMin, axis.scaledMax);
        }
    }
    if (info.placed) {
        // The destination's axes, as the turn, the mirror and the moves leave them.
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& extent = info.placedAxes[j];
            const std::string label = std::string(kAxisNames[j]) + " placed";
            // A placed axis has a count of its own, apart from that of the source's axis with the
            // same name.
            if (extent.count == 0) {
                none(label);
            } else if (info.decimal) {
                exact(label, extent.decimalMin, extent.decimalMax);
            } else {
                values(label, extent.min, extent.max);
            }
        }
    }
    std::array<std::size_t, 5> widths{kLabel, 0, 0, 0, 0};
    for (const Row& row : rows) {
        // Starts at 1, as the label column keeps its fixed width. A longest text of 5 characters
        // gives a column of 8.
        for (std::size_t c = 1; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size() + kGap);
    }
    for (const Row& row : rows) {
        std::string line = Padded("  " + row[0], widths[0]);
        // Stops before the last column, which is added below without padding, so that no line ends
        // in blanks.
        for (std::size_t c = 1; c + 1 < row.size(); ++c) line += Padded(row[c], widths[c]);
        report += line + row.back() + '\n';
    }
    return report;
}

namespace {

// A JSON string of a name: its bytes as they are (a name is UTF-8), with the
// quote, the backslash and the control characters escaped.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a UTF-8 name from 0x80 on are negative and would pass
        // for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr const char* kHex = "0123456789abcdef";
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 0xF];
        } else {
            json += c;
        }
    }
    return json + '"';
}

// A printed number ("1.5E+0002", "-0.25", " 1") as a JSON number: without
// blanks or a leading "+", with a digit before and after a decimal point.
std::string JsonNumber(std::string text) {
    std::erase(text, ' ');
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    // The index of the first character after a minus sign, so that "-.5" becomes "-0.5" and not
    // "0-.5".
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() > digits && text[digits] == '.') text.insert(digits, "0");
    if (const std::size_t point = text.find('.'); point != std::string::npos) {
        // Covers a point at the very end and one right before an exponent: "5." becomes "5.0" and
        // "1.E+05" becomes "1.0E+05". The exponent stays as printed, since JSON allows its plus
        // sign and leading zeros.
        if (point + 1 == text.size() || text[point + 1] < '0' || text[point + 1] > '9') text.insert(point + 1, "0");
    }
    return text;
}

// Leaves the object open, so that a caller can add members such as "scaled" or "centre". Each
// caller must write the closing brace itself.
std::string JsonRange(const std::string& min, const std::string& max, const std::string& size) {
    return "{\"min\": " + JsonNumber(min) + ", \"max\": " + JsonNumber(max) + ", \"size\": " + JsonNumber(size);
}

}  // namespace

// Unlike the table, this does not stop early at zero vertices: the axes are still listed, so a
// script finds the same keys.
std::string InfoJson(const std::string& source, const ModelInfo& info) {
    std::string json = "{\"source\": " + JsonString(source) + ", \"vertices\": " + std::to_string(info.vertexLines) +
                       ", \"factor\": " + JsonNumber(FactorText(info));
    constexpr const char* kAxisNames[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < info.axes.size(); ++i) {
        const AxisRange& axis = info.axes[i];
        json += ", \"";
        json += kAxisNames[i];
        json += "\": ";
        if (axis.count == 0) {
            json += "null";
            continue;
        }
        // The values as the file writes them, and as the mode's conversion would.
        json += JsonRange(ValueText(axis.fileMin), ValueText(axis.fileMax), ExtentText(axis.fileMin, axis.fileMax));
        // This object goes inside the axis object that JsonRange left open; the two braces at the
        // end close both.
        json += ", \"scaled\": " +
                (info.decimal ? JsonRange(ValueText(axis.decimalMin), ValueText(axis.decimalMax),
                                          ExtentText(axis.decimalMin, axis.decimalMax))
                              : JsonRange(ValueText(axis.scaledMin), ValueText(axis.scaledMax),
                                          ExtentText(axis.scaledMin, axis.scaledMax))) +
                "}}";
    }
    if (info.placed) {
        // The destination's axes as the turn, the mirror and the moves leave them.
        json += ", \"placed\": {";
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& extent = info.placedAxes[j];
            // The first member follows the opening brace directly, so only the later ones get a
            // comma.
            json += j > 0 ? ", \"" : "\"";
            json += kAxisNames[j];
            json += "\": ";
            if (extent.count == 0) {
                json += "null";
                // Skips the closing brace below, as null opened no object.
                continue;
            }
            // The centre is added while the object is still open. Only placed axes carry it in
            // JSON, while the table shows it in each row.
            json += info.decimal
                        ? JsonRange(ValueText(extent.decimalMin), ValueText(extent.decimalMax),
                                    ExtentText(extent.decimalMin, extent.decimalMax)) +
                              ", \"centre\": " + JsonNumber(CentreText(extent.decimalMin, extent.decimalMax))
                        : JsonRange(ValueText(extent.min), ValueText(extent.max), ExtentText(extent.min, extent.max)) +
                              ", \"centre\": " + JsonNumber(CentreText(extent.min, extent.max));
            json += '}';
        }
        json += '}';
    }
    return json + '}';
}

std::string InfoJsonFailure(const std::string& source,
                            const std::string& notice,
                            const std::string& error,
                            std::uint64_t line,
                            std::uint64_t column) {
    // An empty text means that there is none, and its key is left out rather than written as an
    // empty string.
    std::string json = "{\"source\": " + JsonString(source);
    if (!notice.empty()) json += ", \"notice\": " + JsonString(notice);
    if (!error.empty()) json += ", \"error\": " + JsonString(error);
    if (line != 0) json += ", \"line\": " + std::to_string(line) + ", \"column\": " + std::to_string(column);
    return json + '}';
}

std::string InfoJsonDocument(const std::vector<std::string>& entries) {
    std::string json = "{\"sources\": [";
    // The entries go in as they are, so each must already be a complete JSON value.
    for (std::size_t i = 0; i < entries.size(); ++i) json += (i > 0 ? ",\n  " : "\n  ") + entries[i];
    // An empty list closes on the same line, as {"sources": []}.
    return json + (entries.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace zivore::cli
