// The materials a model takes along into another folder: the .mtl files its
// mtllib lines name and the maps they name, copied unchanged under the same
// relative paths; missing ones and ones that differ are warnings.

#include <algorithm>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Materials = CliFolder;

// Every entry below `folder`, as relative paths with '/', sorted, without the
// captured standard streams.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A model with two libraries, one missing, whose maps lie in subfolders and
// carry options before their names; CR LF line ends and blanks before a
// statement as exporters write them.
constexpr const char* kMtl =
    "newmtl skin\r\n"
    "Kd 1 1 1\r\n"
    "map_Kd textures/skin.png\r\n"
    "  bump -bm 0.5 textures/bump/skin-bump.png\r\n"
    "map_Ks -o 0 0 0 -s 1 1 1 textures/spec.png\r\n"
    "norm maps/normal.png\r\n"
    "map_d textures/gone.png\r\n"
    "# map_Kd commented.png\r\n";

class MaterialFolder : public Materials {
protected:
    void SetUp() override {
        Materials::SetUp();
        fs::create_directories(Path("in/textures/bump"));
        fs::create_directories(Path("in/maps"));
        fs::create_directory(Path("out"));
        WriteFile(Path("in/spider.obj"),
                  "# mtllib in a comment.mtl\r\n  mtllib spider.mtl extra.mtl\r\nv 1 2 3\r\nusemtl skin\r\n");
        WriteFile(Path("in/spider.mtl"), kMtl);
        WriteFile(Path("in/textures/skin.png"), "skin");
        WriteFile(Path("in/textures/bump/skin-bump.png"), "bump");
        WriteFile(Path("in/textures/spec.png"), "spec");
        WriteFile(Path("in/maps/normal.png"), "normal");
    }

    std::string Warning(const std::string& text) const { return "zivore-cli: warning: " + text + "\n"; }
    std::string Missing(const std::string& name) const {
        return Warning("material file '" + Path("in") + "/" + name + "' is missing");
    }
};

const std::vector<std::string> kCarried = {"maps",
                                           "maps/normal.png",
                                           "spider.mtl",
                                           "spider.obj",
                                           "textures",
                                           "textures/bump",
                                           "textures/bump/skin-bump.png",
                                           "textures/skin.png",
                                           "textures/spec.png"};

// Copied beside the model, byte for byte; each missing file is a warning, and
// the run is a success. A second run finds them there and says nothing of
// them.
TEST_F(MaterialFolder, TheModelTakesItsMaterialsAlong) {
    const std::vector<std::vector<std::string>> forms = {
        {Path("in/spider.obj"), Path("out")},
        {"--output-dir", Path("out"), Path("in/spider.obj")},
    };
    for (const auto& args : forms) {
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        for (int run = 0; run < 2; ++run) {
            const Outcome r = Run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "Conversion Complete\n");
            EXPECT_EQ(r.err, Missing("textures/gone.png") + Missing("extra.mtl")) << run;
            EXPECT_EQ(Entries(Path("out")), kCarried);
            for (const char* name : {"spider.mtl", "textures/skin.png", "textures/bump/skin-bump.png",
                                     "textures/spec.png", "maps/normal.png"}) {
                EXPECT_EQ(ReadFile(Path(std::string("out/") + name)), ReadFile(Path(std::string("in/") + name)))
                    << name;
            }
        }
    }
}

// A file at the destination with other bytes stays as it is, with a
// warning, unless --force replaces it; --no-materials copies nothing.
TEST_F(MaterialFolder, DifferentFilesStayUnlessForced) {
    fs::create_directory(Path("out/textures"));
    WriteFile(Path("out/textures/skin.png"), "another skin");
    Outcome r = Run({Path("in/spider.obj"), Path("out/spider.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, Warning("'" + Path("out") + "/textures/skin.png' differs from '" + Path("in") +
                             "/textures/skin.png' and was left as it was (--force replaces it)") +
                         Missing("textures/gone.png") + Missing("extra.mtl"));
    EXPECT_EQ(ReadFile(Path("out/textures/skin.png")), "another skin");

    r = Run({"--force", Path("in/spider.obj"), Path("out/spider.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, Missing("textures/gone.png") + Missing("extra.mtl"));
    EXPECT_EQ(ReadFile(Path("out/textures/skin.png")), "skin");

    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    r = Run({"--no-materials", Path("in/spider.obj"), Path("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Entries(Path("out")), std::vector<std::string>{"spider.obj"});
}

// A destination in the source's own folder has its materials already: no
// copy, no warning. Paths that climb out of the model's folder are not
// followed there (a warning); absolute ones work from anywhere and are left
// alone.
TEST_F(Materials, OnlyRelativePathsIntoAnotherFolder) {
    fs::create_directories(Path("in/sub"));
    fs::create_directory(Path("out"));
    WriteFile(Path("shared.mtl"), "map_Kd shared.png\n");
    WriteFile(Path("in/sub/a.mtl"), "map_Kd ../../escape.png\nmap_Ka " + Path("abs.png") + "\n");
    WriteFile(Path("in/model.obj"), "mtllib ../shared.mtl\nmtllib sub/a.mtl " + Path("abs.mtl") + "\nv 1\n");
    Outcome r = Run({Path("in/model.obj"), Path("in/model-big.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    r = Run({Path("in/model.obj"), Path("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "zivore-cli: warning: material file '../shared.mtl' is outside the model's folder and was not "
              "copied\nzivore-cli: warning: material file '../../escape.png' is outside the model's folder "
              "and was not copied\n");
    EXPECT_EQ(Entries(Path("out")), (std::vector<std::string>{"model.obj", "sub", "sub/a.mtl"}));
}

// A library statement is found wherever it stands in a large model, also
// across the blocks the model is read in, and in each model of a walked
// tree, whose materials go below DIR with it.
TEST_F(Materials, LibrariesAnywhereInLargeModelsAndTrees) {
    fs::create_directories(Path("props/chair"));
    WriteFile(Path("props/chair/wood.mtl"), "map_Kd wood.png\n");
    WriteFile(Path("props/chair/wood.png"), "wood");
    WriteFile(Path("props/chair/late.mtl"), "");
    WriteFile(Path("props/chair/edge.mtl"), "");
    // "mtllib edge.mtl" across the first MiB's end, "mtllib late.mtl" last,
    // without a line end.
    std::string model = "mtllib wood.mtl\n";
    const std::string line = "v 0.125 0.25 0.5\n";
    while (model.size() + line.size() < (std::size_t{1} << 20) - 6) model += line;
    model += std::string((std::size_t{1} << 20) - 6 - model.size(), '#') + "\n";
    model += "mtllib edge.mtl\n";
    for (int i = 0; i < 1000; ++i) model += line;
    model += "mtllib late.mtl";
    WriteFile(Path("props/chair/chair.obj"), model);
    fs::create_directory(Path("out"));
    const Outcome r = Run({"--recursive", "--output-dir", Path("out"), Path("props")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Entries(Path("out")),
              (std::vector<std::string>{"props", "props/chair", "props/chair/chair.obj", "props/chair/edge.mtl",
                                        "props/chair/late.mtl", "props/chair/wood.mtl", "props/chair/wood.png"}));
}

// A model of several MiB is read in chunks, by one thread or by several in
// any order: the statements across the chunks' edges count, at any place of
// them, and so does one after a Ctrl-Z, where the run stops reading.
TEST_F(Materials, LibrariesOfAModelReadInChunks) {
    constexpr std::size_t kChunk = std::size_t{256} << 10;
    fs::create_directory(Path("in"));
    const std::string line = "v 0.125 0.25 0.5\r\n";
    std::string model;
    for (std::size_t k = 1; k <= 24; ++k) {
        const std::string statement = "mtllib edge" + std::to_string(k % 4) + ".mtl\r\n";
        const std::size_t start = k * kChunk - k % statement.size();
        while (model.size() + line.size() < start) model += line;
        model += std::string(start - model.size() - 1, '#') + "\n" + statement;
        WriteFile(Path("in/edge" + std::to_string(k % 4) + ".mtl"), "newmtl m" + std::to_string(k % 4) + "\n");
    }
    for (int i = 0; i < 1000; ++i) model += line;
    WriteFile(Path("in/model.obj"), model);
    const std::vector<std::string> carried = {"edge0.mtl", "edge1.mtl", "edge2.mtl", "edge3.mtl", "model.obj"};
    for (const char* threads : {"1", "4"}) {
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        const Outcome r = Run({"--threads", threads, "--output-dir", Path("out"), Path("in/model.obj")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << threads;
        EXPECT_EQ(Entries(Path("out")), carried) << threads;
        EXPECT_EQ(ReadFile(Path("out/edge3.mtl")), "newmtl m3\n");
    }

    const std::size_t ctrlZ = model.size() / 2;
    model.insert(ctrlZ, "\x1a\nmtllib after.mtl\n");
    WriteFile(Path("in/model.obj"), model);
    WriteFile(Path("in/after.mtl"), "");
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    const Outcome r = Run({"--output-dir", Path("out"), Path("in/model.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zivore-cli: warning: " + Path("in/model.obj") + ": stopped at a Ctrl-Z byte at offset " +
                         std::to_string(ctrlZ) + "; " + std::to_string(model.size() - ctrlZ - 1) +
                         " bytes after it were not copied\n");
    EXPECT_EQ(Entries(Path("out")),
              (std::vector<std::string>{"after.mtl", "edge0.mtl", "edge1.mtl", "edge2.mtl", "edge3.mtl", "model.obj"}));
}

// In a batch, each model takes its own libraries along and no other's: not
// those of the model before it, nor those of a model whose run failed; a
// statement on a last line without a line end counts, and an empty model
// names none.
TEST_F(Materials, EachModelOfABatchTakesItsOwnLibraries) {
    for (const char* folder : {"in1", "in2", "in3", "in4", "in5", "out"}) fs::create_directory(Path(folder));
    WriteFile(Path("in1/a.obj"), "mtllib a.mtl\nv 1\n");
    WriteFile(Path("in1/a.mtl"), "newmtl a\n");
    WriteFile(Path("in2/b.obj"), "mtllib b.mtl\nv 1e39\n");
    WriteFile(Path("in2/b.mtl"), "newmtl b\n");
    // Another model's library would be missing here, and said to be.
    WriteFile(Path("in3/c.obj"), "v 1\n");
    WriteFile(Path("in4/d.obj"), "v 1\n  mtllib d.mtl");
    WriteFile(Path("in4/d.mtl"), "newmtl d\n");
    WriteFile(Path("in5/e.obj"), "");
    const Outcome r = Run({"--output-dir", Path("out"), Path("in1/a.obj"), Path("in2/b.obj"), Path("in3/c.obj"),
                           Path("in4/d.obj"), Path("in5/e.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("in2/b.obj") +
                         ":2:3: Floating point overflow.\nzivore-cli: warning: " + Path("in5/e.obj") +
                         ": no vertex line (\"v \" at the start of a line), so nothing was scaled\n");
    EXPECT_EQ(Entries(Path("out")), (std::vector<std::string>{"a.mtl", "a.obj", "c.obj", "d.mtl", "d.obj", "e.obj"}));
    EXPECT_EQ(ReadFile(Path("out/d.mtl")), "newmtl d\n");
}

}  // namespace
}  // namespace zivore::clitest
