// The library lines that LibraryWatch finds in the reads of a run: in any
// order, in pieces of any size, read twice, on several handles and threads,
// they are what MaterialLibrariesOf finds in its own reading of the model;
// where the reads cannot tell them, it finds none, and the model is read
// again for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../PortableMkdtemp.h"
#include "CliMaterials.h"
#include "files/FileSystem.h"

namespace zivore::cli {
namespace {

namespace fs = std::filesystem;

// The chunks of a run, and the blocks MaterialLibrariesOf reads.
constexpr std::size_t kBlock = std::size_t{256} << 10;

// One read of the model: `size` bytes from `offset`, on the handle of that number.
struct Read {
    std::uint64_t offset;
    std::size_t size;
    int handle = 0;
};
using Reads = std::vector<Read>;

// The model's chunks in their order, `piece` bytes each.
Reads InOrder(std::uint64_t size, std::size_t piece = kBlock) {
    Reads reads;
    for (std::uint64_t offset = 0; offset < size; offset += piece) reads.push_back({offset, piece});
    return reads;
}

Reads Reversed(std::uint64_t size) {
    Reads reads = InOrder(size);
    std::reverse(reads.begin(), reads.end());
    return reads;
}

Reads Shuffled(Reads reads, unsigned seed) {
    std::mt19937 random(seed);
    std::shuffle(reads.begin(), reads.end(), random);
    return reads;
}

// Pieces of sizes from a byte to more than a chunk, in no order.
Reads Ragged(std::uint64_t size) {
    const std::size_t sizes[] = {1, 2, 5, 100, 4095, 4097, 70000, kBlock - 1, kBlock + 3, 2 * kBlock};
    Reads reads;
    std::size_t next = 0;
    for (std::uint64_t offset = 0; offset < size; offset += reads.back().size) {
        reads.push_back({offset, sizes[next++ % std::size(sizes)]});
    }
    return Shuffled(reads, 11);
}

// Every other chunk backwards, then reads across every chunk's edges, then
// the whole model twice, past its end too: reads of parts read before.
Reads Overlapping(std::uint64_t size) {
    Reads reads;
    for (const Read& chunk : Reversed(size)) {
        if (chunk.offset / kBlock % 2 == 1) reads.push_back(chunk);
    }
    for (std::uint64_t edge = kBlock; edge < size; edge += kBlock) reads.push_back({edge - 300, 1000});
    reads.push_back({0, static_cast<std::size_t>(size) + 10});
    reads.push_back({0, static_cast<std::size_t>(size)});
    return reads;
}

// The chunks shared out between two handles, as a run and the pass before
// it that finds the model's extents read it.
Reads TwoHandles(std::uint64_t size) {
    Reads reads = Reversed(size);
    for (std::size_t i = 0; i < reads.size(); i += 2) reads[i].handle = 1;
    return reads;
}

const std::string kLine = "v 0.125 0.25 0.5\r\n";

// Fills `model` with vertex lines and one comment line up to `end`, so that
// a line begins there.
void FillTo(std::string& model, std::size_t end) {
    while (model.size() + kLine.size() < end) model += kLine;
    model += std::string(end - model.size() - 1, '#') + "\n";
}

// Library statements in the forms MaterialLibrariesOf takes and leaves,
// with CR LF line ends; one across each chunk edge, at another place of it
// each time (in the blanks before "mtllib", inside it, right after it,
// inside a name); a statement as the last line, without a line end.
std::string StatementsEverywhere() {
    std::string model =
        "# mtllib comment.mtl\r\n"
        "\t\v\f mtllib\ta.mtl\vb.mtl\fc.mtl \r\n"
        "mtllibx no.mtl\r\n"
        "xmtllib no.mtl\r\n"
        "MTLLIB no.mtl\r\n"
        "mtllib d.mtl\rmtllib e.mtl\r\n"
        "mtllib\r\n";
    for (std::size_t k = 1; k <= 5; ++k) {
        FillTo(model, k * kBlock - 3 * k);
        model += "  mtllib edge" + std::to_string(k) + ".mtl\tshared.mtl a.mtl\r\n";
    }
    FillTo(model, 5 * kBlock + 5000);
    model += "mtllib last.mtl a.mtl";
    return model;
}

const std::vector<std::string> kEverywhere = {"a.mtl",     "b.mtl",     "c.mtl",      "d.mtl",     "mtllib",
                                              "e.mtl",     "edge1.mtl", "shared.mtl", "edge2.mtl", "edge3.mtl",
                                              "edge4.mtl", "edge5.mtl", "last.mtl"};

class LibraryWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-watch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string Model(const std::string& bytes, const std::string& name = "model.obj") {
        const std::string path = (fs::path(folder_) / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // What the watch finds once the reads were made through it on
    // `handles` handles open on the model `path` (`opened`, the name they
    // open), each read on a thread of its own with `threads`; nullopt when
    // it finds nothing.
    std::optional<std::vector<std::string>> Watched(const std::string& path,
                                                    const Reads& reads,
                                                    const std::string& opened = "",
                                                    int handles = 2,
                                                    bool threads = false) {
        LibraryWatch watch(SystemFileSystem());
        watch.Watch(path);
        std::vector<FileHandle> open(static_cast<std::size_t>(handles), kNoFile);
        for (FileHandle& handle : open) {
            EXPECT_EQ(watch.OpenForReading(opened.empty() ? path : opened, handle), 0);
        }
        const auto read = [&](const Read& r) {
            std::vector<std::uint8_t> bytes(r.size);
            std::size_t done = 0;
            EXPECT_EQ(watch.ReadAt(open[static_cast<std::size_t>(r.handle)], r.offset, bytes.data(), r.size, done), 0);
        };
        if (threads) {
            std::vector<std::thread> running;
            for (const Read& r : reads) running.emplace_back(read, r);
            for (std::thread& thread : running) thread.join();
        } else {
            std::for_each(reads.begin(), reads.end(), read);
        }
        for (const FileHandle handle : open) EXPECT_EQ(watch.Close(handle), 0);
        std::vector<std::string> names;
        if (!watch.Found(names)) return std::nullopt;
        return names;
    }

private:
    std::string folder_;
};

// However the run reads the model, the watch finds what a reading of its
// own finds.
TEST_F(LibraryWatchTest, FindsWhatTheModelsOwnReadingFinds) {
    const std::string path = Model(StatementsEverywhere());
    ASSERT_EQ(MaterialLibrariesOf(path), kEverywhere);
    const std::uint64_t size = fs::file_size(path);
    const std::vector<std::pair<const char*, Reads>> plans = {
        {"one read", {{0, static_cast<std::size_t>(size)}}},
        {"in order", InOrder(size)},
        {"backwards", Reversed(size)},
        {"shuffled", Shuffled(InOrder(size), 5)},
        {"ragged", Ragged(size)},
        {"overlapping", Overlapping(size)},
        {"again from before", {{0, 1000}, {500, 2000}, {2500, static_cast<std::size_t>(size) - 2500}}},
        {"two handles", TwoHandles(size)},
    };
    for (const auto& [plan, reads] : plans) {
        EXPECT_EQ(Watched(path, reads), kEverywhere) << plan;
    }
    EXPECT_EQ(Watched(path, Shuffled(InOrder(size, kBlock / 4), 3), "", 1, true), kEverywhere) << "threads";

    // A line longer than half a block, but never a block from its start to
    // a block's edge, is looked at as any other across reads.
    std::string longLine = "mtllib a.mtl\n";
    FillTo(longLine, kBlock - 100);
    longLine += std::string(kBlock / 2 + 200, '#') + "\nmtllib b.mtl\n";
    const std::string longPath = Model(longLine);
    EXPECT_EQ(MaterialLibrariesOf(longPath), (std::vector<std::string>{"a.mtl", "b.mtl"}));
    EXPECT_EQ(Watched(longPath, Reversed(longLine.size())), MaterialLibrariesOf(longPath)) << "a long line";
    EXPECT_EQ(Watched(longPath, {{kBlock + 1000, longLine.size()}, {0, kBlock + 1000}}), MaterialLibrariesOf(longPath))
        << "a long line at a read's end";

    // Lines longer than a block, which MaterialLibrariesOf drops, are no
    // statements when "mtllib" does not occur in them: a long comment or
    // face line changes nothing, in one read or across reads of any kind.
    const std::string comments = "mtllib a.mtl\n# " + std::string(300'000, 'c') + "\nmtllib b.mtl\nf" +
                                 std::string(3 * kBlock, ' ') + "1 2 3\nmtllib c.mtl\n# mtl" + std::string(kBlock, 'l');
    const std::string commentsPath = Model(comments, "comments.obj");
    ASSERT_EQ(MaterialLibrariesOf(commentsPath), (std::vector<std::string>{"a.mtl", "b.mtl", "c.mtl"}));
    for (const auto& [plan, reads] :
         std::vector<std::pair<const char*, Reads>>{{"one read", {{0, comments.size()}}},
                                                    {"in order", InOrder(comments.size())},
                                                    {"shuffled", Shuffled(InOrder(comments.size(), kBlock / 3), 4)},
                                                    {"ragged", Ragged(comments.size())}}) {
        EXPECT_EQ(Watched(commentsPath, reads), MaterialLibrariesOf(commentsPath)) << "long lines, " << plan;
    }
}

// The edge of two reads anywhere in a statement, or a byte read on its own
// there, changes nothing.
TEST_F(LibraryWatchTest, AnEdgeAnywhereInAStatement) {
    const std::string statement = " \tmtllib a.mtl  b.mtl\r\n";
    const std::string bytes = "v 1 2 3\n" + statement + "mtllib c.mtl\n";
    const std::string path = Model(bytes);
    const std::vector<std::string> expected = {"a.mtl", "b.mtl", "c.mtl"};
    ASSERT_EQ(MaterialLibrariesOf(path), expected);
    for (std::size_t cut = 7; cut <= 9 + statement.size(); ++cut) {
        EXPECT_EQ(Watched(path, {{cut, bytes.size()}, {0, cut}}), expected) << cut;
        EXPECT_EQ(Watched(path, {{cut + 1, bytes.size()}, {cut, 1}, {0, cut}}), expected) << cut;
    }

    // A read that ends far into a statement.
    const std::string wide = "v 1\nmtllib b.mtl" + std::string(1000, ' ') + "c.mtl\n";
    const std::string widePath = Model(wide, "wide.obj");
    EXPECT_EQ(Watched(widePath, {{600, wide.size()}, {0, 600}}), (std::vector<std::string>{"b.mtl", "c.mtl"}));
}

TEST_F(LibraryWatchTest, ModelsWithoutLineEnds) {
    const struct {
        const char* bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"mtllib only.mtl", {"only.mtl"}},
        {"v 1\n", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        const std::string path = Model(c.bytes);
        ASSERT_EQ(MaterialLibrariesOf(path), c.names) << c.bytes;
        const Reads reads = *c.bytes == '\0' ? Reads{} : InOrder(fs::file_size(path), 3);
        EXPECT_EQ(Watched(path, Shuffled(reads, 1)), c.names) << c.bytes;
    }
}

// Where the reads leave the libraries open, the watch finds none.
TEST_F(LibraryWatchTest, FindsNoneWhereTheReadsCannotTellThem) {
    const std::string model = StatementsEverywhere();
    const std::uint64_t size = model.size();
    Reads allButLast = InOrder(size);
    allButLast.pop_back();
    EXPECT_EQ(Watched(Model(model), Shuffled(allButLast, 2)), std::nullopt) << "a part never read";
    // The quarter of a chunk before the first chunk's edge.
    Reads allButOne = InOrder(size, kBlock / 4);
    allButOne.erase(allButOne.begin() + 3);
    EXPECT_EQ(Watched(Model(model), allButOne), std::nullopt) << "a part in the middle never read";
    EXPECT_EQ(Watched(Model(model), InOrder(size), Model(model, "other.obj")), std::nullopt) << "another model";

    // A line that a block's edge leaves more than a block after its start:
    // MaterialLibrariesOf drops it, and takes the bytes at the next block's
    // edge as a line of their own. Inside a read or across reads, the watch
    // gives way to it.
    std::string dropped = "mtllib a.mtl\n";
    FillTo(dropped, kBlock - 100);
    dropped +=
        "# mtllib gone.mtl" + std::string(kBlock + 100 - 17, ' ') + "mtllib edge.mtl" + std::string(kBlock, ' ') + "\n";
    const std::string droppedPath = Model(dropped);
    EXPECT_EQ(MaterialLibrariesOf(droppedPath), (std::vector<std::string>{"a.mtl", "edge.mtl"}));
    EXPECT_EQ(Watched(droppedPath, {{0, dropped.size()}}), std::nullopt) << "inside a read";
    const std::string afterComment = "# " + std::string(kBlock, 'c') + "\n" + dropped;
    EXPECT_EQ(Watched(Model(afterComment, "after-comment.obj"), {{0, afterComment.size()}}), std::nullopt)
        << "inside a read, after a long line without the word";
    EXPECT_EQ(Watched(droppedPath, Reversed(dropped.size())), std::nullopt) << "across reads";
    // The same where the word lies in the part of the line that a read ends with.
    const std::size_t pastWord = dropped.find("mtllib edge") + 20;
    EXPECT_EQ(Watched(droppedPath, {{0, pastWord}, {pastWord, dropped.size() - pastWord}}), std::nullopt)
        << "the word in a read's last line";
    // The same where the word lies only in a read inside the line, which holds no line end.
    std::string onlyInside = dropped;
    onlyInside.replace(onlyInside.find("# mtllib gone.mtl"), 17, "#" + std::string(16, ' '));
    const std::string insidePath = Model(onlyInside, "inside.obj");
    ASSERT_EQ(MaterialLibrariesOf(insidePath), (std::vector<std::string>{"a.mtl", "edge.mtl"}));
    const std::size_t edgeWord = onlyInside.find("mtllib edge");
    EXPECT_EQ(Watched(insidePath, {{0, edgeWord - 100}, {edgeWord - 100, 200}, {edgeWord + 100, onlyInside.size()}}),
              std::nullopt)
        << "the word in a read inside the line";
    EXPECT_EQ(Watched(insidePath, {{0, edgeWord - 100}, {edgeWord - 100, onlyInside.size()}}), std::nullopt)
        << "the word in the line a read starts with";
    // The same with the word cut by the edge of two reads, at every place.
    const std::size_t word = dropped.find("mtllib edge");
    for (std::size_t cut = word + 1; cut < word + 6; ++cut) {
        EXPECT_EQ(Watched(droppedPath, {{cut, dropped.size()}, {0, cut}}), std::nullopt) << "word cut at " << cut;
    }

    // A statement of more than a few KiB across the edge of two reads; in
    // one read it is found.
    const std::string wide = "v 1\nmtllib a.mtl" + std::string(10000, ' ') + "b.mtl\nv 2\n";
    const std::string widePath = Model(wide);
    EXPECT_EQ(Watched(widePath, {{0, 20}, {20, wide.size()}}), std::nullopt) << "a wide statement";
    EXPECT_EQ(Watched(widePath, {{0, 4}, {4, wide.size()}}), std::nullopt) << "from a read's start";
    EXPECT_EQ(Watched(widePath, {{0, wide.size()}}), (std::vector<std::string>{"a.mtl", "b.mtl"}));
}

// A model that has another size at a second open has changed: its reads
// tell nothing.
TEST_F(LibraryWatchTest, AModelChangedBetweenTwoOpens) {
    const std::string path = Model("mtllib a.mtl\n");
    LibraryWatch watch(SystemFileSystem());
    watch.Watch(path);
    FileHandle first = kNoFile;
    FileHandle second = kNoFile;
    ASSERT_EQ(watch.OpenForReading(path, first), 0);
    std::vector<std::uint8_t> bytes(100);
    std::size_t done = 0;
    ASSERT_EQ(watch.ReadAt(first, 0, bytes.data(), bytes.size(), done), 0);
    ASSERT_EQ(watch.Close(first), 0);
    Model("mtllib b.mtl\n\n");
    ASSERT_EQ(watch.OpenForReading(path, second), 0);
    ASSERT_EQ(watch.ReadAt(second, 0, bytes.data(), bytes.size(), done), 0);
    ASSERT_EQ(watch.Close(second), 0);
    std::vector<std::string> names;
    EXPECT_FALSE(watch.Found(names));

    // Watching anew forgets it.
    watch.Watch(path);
    ASSERT_EQ(watch.OpenForReading(path, first), 0);
    ASSERT_EQ(watch.ReadAt(first, 0, bytes.data(), bytes.size(), done), 0);
    ASSERT_EQ(watch.Close(first), 0);
    EXPECT_TRUE(watch.Found(names));
    EXPECT_EQ(names, std::vector<std::string>{"b.mtl"});
}

}  // namespace
}  // namespace zivore::cli
