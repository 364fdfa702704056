// --info --picture: what zivore-cli draws, where, and what it refuses.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Picture = CliFolder;

// A small box of vertices: x from -2.5 to 4, y from -0.75 to 0.5, z from -8 to 16.
constexpr const char* kBox =
    "# a box\n"
    "v -2.5 -0.75 -8\n"
    "v 4 0.5 16\n"
    "v 0 0 0\n"
    "vt 0.5 0.5\n"
    "v 1 -0.5 4 1.0\n"
    "f 1 2 3\n";

// Folds four bytes from `at` into one number, the first byte weighing most, as PNG stores its
// integers: the bytes 00 00 05 00 give 5 * 256 = 1280. The caller must make sure that `at + 4`
// does not pass the end of `bytes`, since nothing is checked here.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Without the cast a byte of 0x80 or more would be negative where char is signed, and its sign
    // bits would overwrite the bytes already shifted up.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST_F(Picture, APngOfTheModelBesideTheUsualReport) {
    WriteFile(Path("box.obj"), kBox);
    // The same run without --picture gives the report to compare with, so the test holds no copy
    // of the report's text.
    const Outcome plain = Run({"--info", "--from", "m", "--to", "cm", Path("box.obj")});
    const Outcome r = Run({"--info", "--from", "m", "--to", "cm", "--picture", Path("box.png"), Path("box.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The report is the one --info prints without a picture.
    EXPECT_EQ(r.out, plain.out);
    const std::string png = ReadFile(Path("box.png"));
    // The height ends at byte 23, so 24 bytes are the least that BigEndian can read below. ASSERT
    // ends the test here rather than let it index past the end.
    ASSERT_GE(png.size(), std::size_t{24});
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Eight bytes of signature, four of chunk length and four of chunk type come before the width,
    // which puts it at 16 and the height at 20.
    EXPECT_EQ(BigEndian(png, 16), 1280u);
    EXPECT_EQ(BigEndian(png, 20), 900u);
    // Nothing else is written: no destination, no leftover beside the picture.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path(""))) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') names.push_back(name);
    }
    // A directory iterator gives its entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"box.obj", "box.png"}));
    EXPECT_EQ(ReadFile(Path("box.obj")), kBox);
}

TEST_F(Picture, AnSvgIsXmlAndCarriesTheExtentsLabels) {
    WriteFile(Path("box.obj"), kBox);
    // The ending in capitals also checks that the format is chosen whatever the case of the file
    // name's ending.
    const Outcome r = Run({"--info", "--from", "cm", "--to", "m", "--picture", Path("box.SVG"), Path("box.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A real XML reader parses it and finds its description.
    const std::string read =
        "python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
        "print([e.text for e in r if e.tag.endswith('desc')][0])\" " +
        Path("box.SVG") + " > " + Path("desc.txt");
    // Python exits with a failure both when the file is no well-formed XML and when the root has
    // no desc child, because [0] then fails on an empty list. The tag is matched by its end since
    // ElementTree puts the namespace in front of it.
    ASSERT_EQ(std::system(read.c_str()), 0);
    const std::string description = ReadFile(Path("desc.txt"));
    // The sizes are maximum less minimum over the four v lines: x 4 + 2.5 = 6.5, y 0.5 + 0.75 =
    // 1.25, z 16 + 8 = 24. The vt line and the fourth number of the last v line must not count.
    EXPECT_NE(description.find("Source: x 6.5 cm, y 1.25 cm, z 24 cm"), std::string::npos) << description;
    // The sizes as the report prints them, in six-byte digits.
    EXPECT_NE(description.find("Destination: x 0.0650000000000261 m, y 0.0125000000000099 m, z 0.240000000000123 m"),
              std::string::npos)
        << description;
    EXPECT_NE(r.out.find("0.0650000000000261"), std::string::npos);
}

// The destination is drawn as the placement options write it: a Z-up box
// turned Y-up stands as tall as it was deep.
TEST_F(Picture, TheDestinationIsTurnedAndMovedAsTheOptionsSay) {
    WriteFile(Path("box.obj"), kBox);
    // The turn swaps the sizes of y and z, 1.25 and 24. --centre and --ground only move the box,
    // so they must leave all three sizes as they are.
    const Outcome r = Run({"--info", "--from", "cm", "--to", "cm", "--up", "z:y", "--centre", "xz", "--ground",
                           "--picture", Path("box.svg"), Path("box.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = ReadFile(Path("box.svg"));
    EXPECT_NE(svg.find("Source: x 6.5 cm, y 1.25 cm, z 24 cm"), std::string::npos);
    EXPECT_NE(svg.find("Destination: x 6.5 cm, y 24 cm, z 1.25 cm"), std::string::npos);
    // The exact decimal mode draws this box where the default does.
    ASSERT_EQ(Run({"--info", "--decimal", "--from", "cm", "--to", "cm", "--up", "z:y", "--centre", "xz", "--ground",
                   "--picture", Path("exact.svg"), Path("box.obj")})
                  .status,
              0);
    EXPECT_TRUE(ReadFile(Path("exact.svg")) == svg);
}

TEST_F(Picture, NoPictureWhereTheReportFailsOrTheModelHasNoVertices) {
    const struct {
        const char* name;
        const char* model;
        const char* error;
    } cases[] = {
        {"no vertex line", "# nothing\nvt 1 2\nf 1 2 3\n", ": no picture was drawn: the model has no vertex line."},
        {"a bad number", "v 1 2 3\nv 1.2.3 0 0\n", ":2:3: '1.2.3' is not a valid floating point value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("m.obj"), c.model);
        // The second model has a good vertex before the bad one, so this also shows that no
        // picture is made from the part read before the error.
        const Outcome r = Run({"--info", "--picture", Path("m.png"), Path("m.obj")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zivore-cli: " + Path("m.obj") + c.error + "\n");
        EXPECT_FALSE(fs::exists(Path("m.png")));
        // The unfinished picture must not stay behind under its .part name either.
        EXPECT_FALSE(fs::exists(Path("m.png.part")));
    }
}

TEST_F(Picture, AnEarlierPictureIsReplacedWholeAndAFolderThatIsNotThereIsAnError) {
    WriteFile(Path("box.obj"), kBox);
    // The old content is no PNG, so the check for the letters after the first byte can pass only
    // if the file was replaced.
    WriteFile(Path("box.png"), "old");
    EXPECT_EQ(Run({"--info", "--picture", Path("box.png"), Path("box.obj")}).status, 0);
    EXPECT_EQ(ReadFile(Path("box.png")).substr(1, 3), "PNG");

    const Outcome r = Run({"--info", "--picture", Path("no-folder/box.png"), Path("box.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("box.obj") + ": the picture could not be written to " +
                         Path("no-folder/box.png") + ".\n");
}

TEST_F(Picture, UsageErrors) {
    WriteFile(Path("box.obj"), kBox);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--picture", Path("p.png"), Path("box.obj"), Path("out.obj")}, "--picture goes with --info"},
        {{"--info", "--picture", Path("p.jpg"), Path("box.obj")}, "--picture needs a file name ending in .png or .svg"},
        {{"--info", "--picture", Path("p.png"), Path("box.obj"), Path("box.obj")}, "--picture draws one SOURCE"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        // A usage error exits with 64, unlike the 2 of a source or picture that fails.
        EXPECT_EQ(r.status, 64) << c.message;
        // rfind with position 0 matches at the start alone, so text may follow the message but not
        // come before it.
        EXPECT_EQ(r.err.rfind(std::string("zivore-cli: ") + c.message, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(Path("p.png")));
    }
}

}  // namespace
}  // namespace zivore::clitest
