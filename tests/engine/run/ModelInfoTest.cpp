// ModelInfo: the vertex count and the extents of x, y and z, read by the
// rules of a conversion run and held to what a run writes.

#include "run/ModelInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "FakeFileSystem.h"
#include "FileTestSupport.h"
#include "run/ConversionRun.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

const fs::path kInfoFixtures = fs::path(ZIVORE_FIXTURES) / "info";
const fs::path kGoldenFixtures = fs::path(ZIVORE_FIXTURES) / "golden";

// One axis as texts: count, then min, max, size in the file and min, max, size scaled.
struct AxisTexts {
    std::uint64_t count;
    const char* min;
    const char* max;
    const char* size;
    const char* scaledMin;
    const char* scaledMax;
    const char* scaledSize;
};

constexpr AxisTexts kNoValues{0, "", "", "", "", "", ""};

void ExpectAxis(const AxisRange& axis, const AxisTexts& expected, const std::string& where) {
    EXPECT_EQ(axis.count, expected.count) << where;
    if (expected.count == 0) return;
    EXPECT_EQ(ValueText(axis.min), expected.min) << where;
    EXPECT_EQ(ValueText(axis.max), expected.max) << where;
    EXPECT_EQ(ExtentText(axis.min, axis.max), expected.size) << where;
    EXPECT_EQ(ValueText(axis.scaledMin), expected.scaledMin) << where;
    EXPECT_EQ(ValueText(axis.scaledMax), expected.scaledMax) << where;
    EXPECT_EQ(ExtentText(axis.scaledMin, axis.scaledMax), expected.scaledSize) << where;
}

class InfoFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-info-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // A source a failed read left open is let go first: Windows removes
        // no file that is open.
        state_.SourceFile.BindName("");
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    RunOutcome Info(const std::string& source, const std::string& scale, bool enlarge, bool reduce) {
        notices_.clear();
        return ReadModelInfo(state_, InfoInputs{source, scale, enlarge, reduce}, info_,
                             [this](const std::string& text) { notices_.push_back(text); });
    }

    fs::path dir_;
    ConversionState state_;
    ModelInfo info_;
    std::vector<std::string> notices_;
};

// ---------------------------------------------------------------------------
// Fixtures with known extents. Their values and the factors 2, -2 and 1/4 are
// exact in the six-byte format, so every text is the plain decimal.

TEST_F(InfoFolder, KnownExtents) {
    const struct {
        const char* fixture;
        const char* scale;
        bool reduce;
        std::uint64_t vertexLines;
        AxisTexts x, y, z;
    } cases[] = {
        // Four vertex lines, one of them empty; the weight 1e39 and the colours
        // are no coordinates, the lines that are no vertex lines and
        // everything after the Ctrl-Z do not count.
        {"extents.obj",
         "2",
         false,
         4,
         {3, "-2.5", "4", "6.5", "-5", "8", "13"},
         {3, "-0.75", "0.5", "1.25", "-1.5", "1", "2.5"},
         {3, "-8", "16", "24", "-16", "32", "48"}},
        // A negative factor turns the smallest value into the largest.
        {"extents.obj",
         "-2",
         false,
         4,
         {3, "-2.5", "4", "6.5", "-8", "5", "13"},
         {3, "-0.75", "0.5", "1.25", "-1", "1.5", "2.5"},
         {3, "-8", "16", "24", "-32", "16", "48"}},
        {"extents.obj",
         "4",
         true,
         4,
         {3, "-2.5", "4", "6.5", "-0.625", "1", "1.625"},
         {3, "-0.75", "0.5", "1.25", "-0.1875", "0.125", "0.3125"},
         {3, "-8", "16", "24", "-2", "4", "6"}},
        // -0 is held as 0, and stays 0 under a negative factor.
        {"negative-zero.obj",
         "-2",
         false,
         2,
         {2, "0", "0", "0", "0", "0", "0"},
         {2, "0", "0.5", "0.5", "-1", "0", "1"},
         {2, "-1", "0", "1", "0", "2", "2"}},
        // One vertex, on a last line without a line end.
        {"single-vertex.obj",
         "2",
         false,
         1,
         {1, "1.5", "1.5", "0", "3", "3", "0"},
         {1, "-2", "-2", "0", "-4", "-4", "0"},
         {1, "3", "3", "0", "6", "6", "0"}},
        // Lines with fewer than three numbers leave the later axes short.
        {"short-lines.obj",
         "2",
         false,
         3,
         {3, "-1", "3", "4", "-2", "6", "8"},
         {2, "2", "5", "3", "4", "10", "6"},
         kNoValues},
        {"no-vertices.obj", "2", false, 0, kNoValues, kNoValues, kNoValues},
        // A scale of 1e-40 makes the factor 0.
        {"extents.obj",
         "1e-40",
         false,
         4,
         {3, "-2.5", "4", "6.5", "0", "0", "0"},
         {3, "-0.75", "0.5", "1.25", "0", "0", "0"},
         {3, "-8", "16", "24", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        const std::string where = std::string(c.fixture) + " scale " + c.scale + (c.reduce ? " reduce" : " enlarge");
        ASSERT_EQ(Info((kInfoFixtures / c.fixture).string(), c.scale, !c.reduce, c.reduce), RunOutcome::Completed)
            << where;
        EXPECT_TRUE(notices_.empty()) << where;
        EXPECT_EQ(info_.vertexLines, c.vertexLines) << where;
        EXPECT_EQ(info_.factor, ChosenFactor(c.scale, !c.reduce, c.reduce, '.', Real6{})) << where;
        ExpectAxis(info_.axes[0], c.x, where + " x");
        ExpectAxis(info_.axes[1], c.y, where + " y");
        ExpectAxis(info_.axes[2], c.z, where + " z");
    }
}

// ---------------------------------------------------------------------------
// Held to the conversion: the extents of what a run writes, read back from
// the destination, are those that ReadModelInfo gives.

struct WrittenAxis {
    std::uint64_t count = 0;
    std::string min, max;
    double minValue = 0, maxValue = 0;
};

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e'; }

// The vertex count and the x, y and z texts of a destination body, read line
// by line: a vertex line starts with "v ", its numbers are runs of number
// characters (with an E after one), and the first three are x, y and z.
std::uint64_t ReadWritten(const std::string& body, std::array<WrittenAxis, 3>& axes) {
    std::uint64_t vertexLines = 0;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        if (line.rfind("v ", 0) != 0) continue;
        ++vertexLines;
        std::size_t axis = 0;
        for (std::size_t i = 2; i < line.size() && axis < 3;) {
            if (!IsNumberChar(line[i])) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < line.size() && (IsNumberChar(line[j]) || line[j] == 'E')) ++j;
            const std::string text = line.substr(i, j - i);
            const double value = std::strtod(text.c_str(), nullptr);
            WrittenAxis& a = axes[axis++];
            if (a.count == 0 || value < a.minValue) {
                a.minValue = value;
                a.min = text;
            }
            if (a.count == 0 || value > a.maxValue) {
                a.maxValue = value;
                a.max = text;
            }
            ++a.count;
            i = j;
        }
    }
    return vertexLines;
}

class AgreesWithTheRun : public InfoFolder {
protected:
    // Converts `source` with the scale and checks the info against the destination.
    void Check(const std::string& source, const std::string& scale, bool reduce) {
        const std::string where = source + " scale " + scale + (reduce ? " reduce" : " enlarge");
        ASSERT_EQ(Info(source, scale, !reduce, reduce), RunOutcome::Completed) << where;
        const std::array<WrittenAxis, 3> held = Written(source, "1", false);
        const std::array<WrittenAxis, 3> scaled = Written(source, scale, reduce);
        EXPECT_EQ(info_.vertexLines, writtenLines_) << where;
        for (std::size_t i = 0; i < 3; ++i) {
            const AxisRange& axis = info_.axes[i];
            const std::string at = where + " axis " + std::to_string(i);
            ASSERT_EQ(axis.count, held[i].count) << at;
            if (axis.count == 0) continue;
            EXPECT_EQ(ValueText(axis.min), held[i].min) << at;
            EXPECT_EQ(ValueText(axis.max), held[i].max) << at;
            EXPECT_EQ(ValueText(axis.scaledMin), scaled[i].min) << at;
            EXPECT_EQ(ValueText(axis.scaledMax), scaled[i].max) << at;
        }
    }

    std::array<WrittenAxis, 3> Written(const std::string& source, const std::string& scale, bool reduce) {
        ConversionState run;
        RunConversion(run, RunInputs{source, Path("out.obj"), scale, !reduce, reduce}, RunCallbacks{});
        const std::string written = ReadFile(Path("out.obj"));
        std::array<WrittenAxis, 3> axes{};
        writtenLines_ = ReadWritten(written.substr(written.find("\r\n") + 2), axes);
        return axes;
    }

    std::uint64_t writtenLines_ = 0;
};

const struct {
    const char* scale;
    bool reduce;
} kFactors[] = {{"100", false}, {"2.54", true}, {"-2.54", false}, {"0.1", false}, {"1e-40", false}};

TEST_F(AgreesWithTheRun, OnTheGoldenFixtures) {
    for (const auto& entry : fs::directory_iterator(kGoldenFixtures)) {
        if (entry.path().extension() != ".obj") continue;
        for (const auto& f : kFactors) Check(entry.path().string(), f.scale, f.reduce);
    }
    for (const char* name : {"extents.obj", "negative-zero.obj", "single-vertex.obj", "short-lines.obj"}) {
        for (const auto& f : kFactors) Check((kInfoFixtures / name).string(), f.scale, f.reduce);
    }
}

TEST_F(AgreesWithTheRun, OnRandomModels) {
    std::mt19937_64 random(20010305);
    const char* const signs[] = {"", "-", "+"};
    for (int model = 0; model < 20; ++model) {
        std::string content;
        for (int line = 0; line < 200; ++line) {
            content += "v";
            for (int n = 0; n < 3; ++n) {
                const auto digits = random() % 1'000'000'000;
                const auto point = random() % 10;
                std::string text = std::to_string(digits);
                if (point < text.size()) text.insert(text.size() - point, ".");
                if (random() % 5 == 0) text += "e" + std::to_string(static_cast<int>(random() % 41) - 20);
                content += std::string(" ") + signs[random() % 3] + text;
            }
            content += random() % 2 == 0 ? "\n" : "\r\n";
        }
        WriteFile(Path("model.obj"), content);
        for (const auto& f : kFactors) Check(Path("model.obj"), f.scale, f.reduce);
    }
}

// ---------------------------------------------------------------------------
// Errors and notices: those of a run on the same source and scale.

TEST_F(InfoFolder, RaisesWhatTheRunRaises) {
    const struct {
        const char* content;
        const char* scale;
        const char* message;
    } cases[] = {
        {"v 1 2 3\nv 4 1.2.3 5\n", "1", "'1.2.3' is not a valid floating point value"},
        {"v 1 2 # red\n", "1", "'e' is not a valid floating point value"},
        {"v 1e39 0 0\n", "1", "Floating point overflow"},
        // A scaled value beyond the format: the largest, or under a negative
        // factor the smallest value.
        {"v 1 2 3\nv 1e30 0 0\n", "1e10", "Floating point overflow"},
        {"v -1e30 0 0\nv 1 0 0\n", "-1e10", "Floating point overflow"},
        // The first failing number decides, as in the run: x before z.
        {"v 1e30 0 1.2.3\n", "1e10", "Floating point overflow"},
        {"v 1.2.3 0 1e30\n", "1e10", "'1.2.3' is not a valid floating point value"},
        // A number cut by the end of the source is read all the same.
        {"v 1 2 3-", "1", "'3-' is not a valid floating point value"},
        // The scale is read first.
        {"v 1\n", "abc", "'abc' is not a valid floating point value"},
        {"v 1\n", "1e39", "Floating point overflow"},
    };
    for (const auto& c : cases) {
        WriteFile(Path("model.obj"), c.content);
        std::string raised = "<nothing>";
        try {
            Info(Path("model.obj"), c.scale, true, false);
        } catch (...) {
            raised = ErrorMessageOf(std::current_exception());
        }
        EXPECT_EQ(raised, c.message) << c.content;
        // The failed read left the source open; binding the record again
        // closes it (Windows lets nobody write an open source).
        state_.SourceFile.BindName("");

        ConversionState run;
        std::string runRaised = "<nothing>";
        try {
            RunConversion(run, RunInputs{Path("model.obj"), Path("out.obj"), c.scale, true, false}, RunCallbacks{});
        } catch (...) {
            runRaised = ErrorMessageOf(std::current_exception());
        }
        EXPECT_EQ(raised, runRaised) << c.content;
        EXPECT_EQ(ReadFile(Path("model.obj")), c.content);
    }
}

// A line longer than the column limit: for every limit, an Integer overflow
// exactly where the run gives one.
TEST_F(InfoFolder, TheColumnLimitOfTheRun) {
    const std::string content = "v 1 2 3\n# a long comment\r\nv 4 5 6";
    WriteFile(Path("model.obj"), content);
    int passed = 0;
    for (std::int32_t limit = 1; limit <= 20; ++limit) {
        state_.columnLimit = limit;
        bool infoOverflows = false;
        try {
            Info(Path("model.obj"), "1", true, false);
        } catch (const EIntOverflow&) {
            infoOverflows = true;
        }
        ConversionState run;
        run.columnLimit = limit;
        bool runOverflows = false;
        try {
            RunConversion(run, RunInputs{Path("model.obj"), Path("out.obj"), "1", true, false}, RunCallbacks{});
        } catch (const EIntOverflow&) {
            runOverflows = true;
        }
        EXPECT_EQ(infoOverflows, runOverflows) << "limit " << limit;
        if (!infoOverflows) {
            ++passed;
            EXPECT_EQ(info_.vertexLines, 2u);
        }
    }
    // Both outcomes were seen.
    EXPECT_GT(passed, 0);
    EXPECT_LT(passed, 20);
}

TEST_F(InfoFolder, NoticesOfTheRun) {
    fs::create_directory(Path("folder.obj"));
    WriteFile(Path("model.Obj"), "v 1\n");
    const struct {
        std::string source;
        RunOutcome outcome;
        const char* notice;
    } cases[] = {
        {Path("missing.obj"), RunOutcome::SourceMissing, "Source File does not exist"},
        {"", RunOutcome::SourceMissing, "Source File does not exist"},
        {Path("folder.obj"), RunOutcome::SourceMissing, "Source File does not exist"},
        {Path("model.Obj"), RunOutcome::NotObj, "Source File is not .obj Format"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Info(c.source, "1", true, false), c.outcome) << c.source;
        EXPECT_EQ(notices_, std::vector<std::string>{c.notice}) << c.source;
    }
    // A scale that is no number is raised before the source is looked at.
    EXPECT_THROW(Info(Path("missing.obj"), "x", true, false), EConvertError);
}

// The source is opened once, for reading, and closed; nothing is written,
// and the state's factor stays as it was.
TEST(ModelInfo, ReadsTheSourceOnceAndWritesNothing) {
    FakeFileSystem files;
    files.AddFile("model.obj", "v 1 2 3\nv -1 -2 -3\n");
    ConversionState state(files);
    const Real6 before = FactorFromValue("7", '.');
    state.Factor = before;
    ModelInfo info;
    EXPECT_EQ(ReadModelInfo(state, InfoInputs{"model.obj", "2", true, false}, info, nullptr), RunOutcome::Completed);
    EXPECT_EQ(files.OpenedNames(), std::vector<std::string>{"model.obj"});
    EXPECT_TRUE(files.Writes().empty());
    EXPECT_EQ(files.OpenHandles(), 0u);
    EXPECT_EQ(files.Content("model.obj"), "v 1 2 3\nv -1 -2 -3\n");
    EXPECT_EQ(state.Factor, before);
    EXPECT_EQ(info.vertexLines, 2u);
    EXPECT_EQ(ValueText(info.axes[2].scaledMax), "6");
}

// Extents beyond the six-byte format are printed all the same.
TEST(ModelInfo, ExtentTextOfTheWholeRange) {
    const Real6 low = FactorFromValue("-1.7e38", '.');
    const Real6 high = FactorFromValue("1.7e38", '.');
    EXPECT_EQ(ExtentText(high, high), "0");
    const double whole = std::strtod(ExtentText(low, high).c_str(), nullptr);
    EXPECT_NEAR(whole / std::strtod(ValueText(high).c_str(), nullptr), 2.0, 1e-14);
    EXPECT_EQ(ExtentText(FactorFromValue("-0.5", '.'), FactorFromValue("0.25", '.')), "0.75");
}

}  // namespace
}  // namespace zivore

namespace zivore {
namespace {

// The ranges of a run's first pass, read in parts of every size on several
// threads and in blocks on one, are those the record gives: lines across the
// parts' edges, CR LF cut between two parts, a Ctrl-Z anywhere, and the
// first bad number in file order.
class SourceRanges : public InfoFolder {
protected:
    // The ranges through the record, or its error.
    std::string Whole(const std::string& name,
                      Real6 factor,
                      std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max()) {
        TextFileRecord record(files_);
        record.BindName(Path(name));
        record.OpenForReading();
        Real6 scratch;
        try {
            return Describe(ReadVertexRanges(record, factor, scratch, columnLimit));
        } catch (const Exception& e) {
            return Described(e);
        }
    }
    std::string Parts(const std::string& name,
                      Real6 factor,
                      unsigned threads,
                      std::size_t partSize,
                      std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max()) {
        Real6 scratch;
        try {
            return Describe(ReadSourceRanges(files_, Path(name), factor, scratch, columnLimit, threads, partSize));
        } catch (const Exception& e) {
            return Described(e);
        }
    }
    // An error's message, and its place in the source when it has one.
    static std::string Described(const Exception& e) {
        return e.Message() + (e.Place() ? " at " + std::to_string(e.Place()->offset) : std::string());
    }
    static std::string Describe(const ModelInfo& info) {
        std::string text = std::to_string(info.vertexLines);
        for (const AxisRange& axis : info.axes) {
            text += " | " + std::to_string(axis.count);
            if (axis.count == 0) continue;
            text += " " + ValueText(axis.min) + " " + ValueText(axis.max) + " " + ValueText(axis.scaledMin) + " " +
                    ValueText(axis.scaledMax);
        }
        return text;
    }

    ObservedFiles files_;
};

TEST_F(SourceRanges, InPartsOfEverySizeAsThroughTheRecord) {
    const std::string model =
        "# model\r\nv 1 2 3\r\nv -4.5 0.25 1e2\nvt 1 2\rv 7 -8 9 1\r\nvn 1 1 1\nv  2\t-3 0.5\nf 1 2 3\n"
        "v 100.125 -0.001 42\r\nv\r\nv 1 2\nv -7.75 12 -13";
    const Real6 factor = FactorFromValue("-2.54", '.');
    WriteFile(Path("m.obj"), model);
    const std::size_t lineStart = model.find('\n', 60) + 1;
    WriteFile(Path("bad.obj"), model.substr(0, lineStart) + "v 1 2.3.4 5\nv 1 x\n" + model.substr(lineStart));
    WriteFile(Path("ended.obj"), model.substr(0, 75) + "\x1a" + "v 1 2.3.4 5\n" + model.substr(75));
    for (const char* name : {"m.obj", "bad.obj", "ended.obj"}) {
        SCOPED_TRACE(name);
        const std::string whole = Whole(name, factor);
        EXPECT_EQ(Parts(name, factor, 1, 4096), whole);
        for (std::size_t partSize = 1; partSize <= model.size() + 1; ++partSize) {
            for (const unsigned threads : {2u, 5u}) {
                ASSERT_EQ(Parts(name, factor, threads, partSize), whole) << partSize << " bytes, " << threads;
            }
        }
    }
    EXPECT_EQ(Whole("bad.obj", factor),
              "'2.3.4' is not a valid floating point value at " + std::to_string(lineStart + 4));
    // A line past the column limit, after a bad number or before one.
    const std::string longLine = "# " + std::string(30, '-') + "\n";
    WriteFile(Path("long.obj"), model.substr(0, lineStart) + longLine + model.substr(lineStart));
    WriteFile(Path("bad-long.obj"), model.substr(0, lineStart) + "v 1 2.3.4 5\n" + longLine + model.substr(lineStart));
    WriteFile(Path("long-bad.obj"), model.substr(0, lineStart) + longLine + "v 1 2.3.4 5\n" + model.substr(lineStart));
    // Lines of just below, at and just past the limit, with and without a line end.
    WriteFile(Path("edge-24.obj"), "v 1 2 3\n# " + std::string(22, '-') + "\nv 4 5 6\n");
    WriteFile(Path("edge-25.obj"), "v 1 2 3\n# " + std::string(23, '-') + "\nv 4 5 6\n");
    WriteFile(Path("edge-26.obj"), "v 1 2 3\n# " + std::string(24, '-') + "\nv 4 5 6\n");
    WriteFile(Path("edge-end.obj"), "v 1 2 3\n# " + std::string(23, '-'));
    for (const char* name :
         {"long.obj", "bad-long.obj", "long-bad.obj", "edge-24.obj", "edge-25.obj", "edge-26.obj", "edge-end.obj"}) {
        SCOPED_TRACE(name);
        const std::string whole = Whole(name, factor, 25);
        EXPECT_EQ(Parts(name, factor, 1, 4096, 25), whole);
        for (std::size_t partSize = 1; partSize <= model.size() + 50; ++partSize) {
            ASSERT_EQ(Parts(name, factor, 1, partSize, 25), whole) << partSize << " bytes, one thread";
            ASSERT_EQ(Parts(name, factor, 3, partSize, 25), whole) << partSize << " bytes";
        }
    }
    EXPECT_EQ(Whole("edge-24.obj", factor, 25).substr(0, 1), "2");
    EXPECT_EQ(Whole("edge-25.obj", factor, 25), "Integer overflow");
    EXPECT_EQ(Whole("edge-end.obj", factor, 25).substr(0, 1), "1");
    EXPECT_EQ(Whole("long.obj", factor, 25), "Integer overflow");
    EXPECT_EQ(Whole("long-bad.obj", factor, 25), "Integer overflow");
    EXPECT_EQ(Whole("bad-long.obj", factor, 25),
              "'2.3.4' is not a valid floating point value at " + std::to_string(lineStart + 4));
}

}  // namespace
}  // namespace zivore
