// Numbers of fifty million characters through every path that reads a body:
// the run on one thread (the stream through the records), the run in chunks
// on worker threads, and the reader of a model's ranges. Each gets the value
// of the whole text, or the error quoting its ends, and the memory of the
// process grows by little more than the buffers of the path, not by the
// number's length. The source is made as it is read, so that the test holds
// no copy of it either.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Errors.h"
#include "files/FileSystem.h"
#include "run/ConversionRun.h"
#include "run/ModelInfo.h"

namespace zivore {
namespace {

constexpr std::uint64_t kDigits = 50'000'000;
constexpr long kMiB = 1024;  // in KiB

// A file layer with one source, "big.obj", given as pieces that repeat, and
// one destination, "out.obj", kept in memory (the outputs here are small).
class GeneratedFiles final : public FileSystem {
public:
    struct Piece {
        std::string text;
        std::uint64_t times = 1;
    };

    explicit GeneratedFiles(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
        for (const Piece& piece : pieces_) size_ += piece.text.size() * piece.times;
    }

    const std::string& Output() const { return output_; }

    int OpenForReading(const std::string& name, FileHandle& handle) override {
        if (name != "big.obj") return 2;
        handle = 1;
        position_ = 0;
        return 0;
    }
    int OpenForWriting(const std::string& /*name*/, FileHandle& handle) override {
        handle = 2;
        output_.clear();
        return 0;
    }
    FileKind KindOf(FileHandle /*handle*/) override { return FileKind::Disk; }
    std::uint64_t SizeOf(FileHandle handle) override { return handle == 1 ? size_ : 0; }
    int Read(FileHandle /*handle*/, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = Fill(position_, data, size);
        position_ += done;
        return 0;
    }
    bool CanReadAt(FileHandle handle) override { return handle == 1; }
    int ReadAt(
        FileHandle /*handle*/, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = Fill(offset, data, size);
        return 0;
    }
    int Write(FileHandle /*handle*/, const std::uint8_t* data, std::size_t size) override {
        const std::lock_guard lock(mutex_);
        output_.append(reinterpret_cast<const char*>(data), size);
        return 0;
    }
    int Close(FileHandle /*handle*/) override { return 0; }
    bool IsExistingFile(const std::string& name) override { return name == "big.obj"; }

private:
    // The bytes from `offset` on, as many as fit; 0 at the end.
    std::size_t Fill(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
        std::size_t done = 0;
        std::uint64_t start = 0;
        for (const Piece& piece : pieces_) {
            const std::uint64_t length = piece.text.size() * piece.times;
            while (done < size && offset + done < start + length) {
                const std::uint64_t within = (offset + done - start) % piece.text.size();
                const std::size_t n = std::min<std::uint64_t>(size - done, piece.text.size() - within);
                std::memcpy(data + done, piece.text.data() + within, n);
                done += n;
            }
            start += length;
        }
        return done;
    }

    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::mutex mutex_;
    std::string output_;
};

// The largest resident memory of this process since ResetPeak, in KiB, where
// Linux tells it; -1 elsewhere.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// False where the peak cannot be reset, or does not tell the program's own
// memory: under ThreadSanitizer, whose shadow of every byte written counts
// several times over.
bool ResetPeak() {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
#endif
}

enum class Path { Stream, Chunks, Info };

const char* Name(Path path) { return path == Path::Stream ? "stream" : path == Path::Chunks ? "chunks" : "info"; }

struct Ending {
    std::string output;  // the body written, or the x range of --info
    std::string error;
    bool collecting = false;
    std::string numberText;
};

// Reads the source by one path with the scale 100.
Ending ReadBy(Path path, GeneratedFiles& files) {
    ConversionState state(files);
    Ending ending;
    try {
        if (path == Path::Info) {
            ModelInfo info;
            ReadModelInfo(state, InfoInputs{"big.obj", "100", true, false}, info, nullptr);
            for (const AxisRange& axis : info.axes) {
                ending.output += ValueText(axis.min) + ".." + ValueText(axis.max) + " -> " + ValueText(axis.scaledMin) +
                                 ".." + ValueText(axis.scaledMax) + "\n";
            }
        } else {
            state.threads = path == Path::Chunks ? 4 : 1;
            if (path == Path::Stream) state.chunkedFrom = std::numeric_limits<std::uint64_t>::max();
            RunConversion(state, RunInputs{"big.obj", "out.obj", "100", true, false}, RunCallbacks{});
            if (path == Path::Chunks) {
                EXPECT_GT(state.chunksConverted, 0u) << "the chunks were not converted";
            }
            ending.output = files.Output();
        }
    } catch (const Exception& error) {
        ending.error = error.Message();
    }
    ending.collecting = state.Collecting;
    ending.numberText = state.NumberText;
    return ending;
}

TEST(LongNumber, IsReadThroughEveryPathInBoundedMemory) {
    const std::string zeros = std::string(1000, '0');
    const std::uint64_t runs = kDigits / zeros.size();
    // Ordinary lines first, so that the run in chunks converts some.
    const GeneratedFiles::Piece lines{"v 1 2 3\n", 100'000};
    // The first 40 characters, an ellipsis and the last 10.
    const std::string quote = "1" + std::string(39, '0') + "\xE2\x80\xA6" + std::string(10, '0');
    const struct {
        const char* label;
        std::vector<GeneratedFiles::Piece> source;
        Ending converted;
        Ending info;
    } cases[] = {
        // 10^-50000001, zero: leading zeros after the mark.
        {"zeros after the mark",
         {lines, {"v 0."}, {zeros, runs}, {"1 -2 3 4\n"}},
         {"v 0 -200 300 4\n", "", false, ""},
         {"0..1 -> 0..100\n-2..2 -> -200..200\n3..3 -> 300..300\n", "", false, ""}},
        // 1e5, and -2 after fifty million zeros.
        {"zeros in the exponent and before the digits",
         {lines, {"v 1e"}, {zeros, runs}, {"5 -"}, {zeros, runs}, {"2 3\n"}},
         {"v 10000000 -200 300\n", "", false, ""},
         {"1..100000 -> 100..10000000\n-2..2 -> -200..200\n3..3 -> 300..300\n", "", false, ""}},
        // Far beyond the range: the error quotes the number's ends.
        {"too many digits",
         {lines, {"v 1 2 1"}, {zeros, runs}, {" 4\n"}},
         {"", "'" + quote + "' is not a valid floating point value", true, quote},
         {"", "'" + quote + "' is not a valid floating point value", false, ""}},
    };
    for (const auto& c : cases) {
        for (const Path path : {Path::Stream, Path::Chunks, Path::Info}) {
            SCOPED_TRACE(testing::Message() << c.label << ", " << Name(path));
            GeneratedFiles files(c.source);
            const bool measured = ResetPeak();
            const long before = PeakKiB();
            Ending ending = ReadBy(path, files);
            const long grown = PeakKiB() - before;
            const Ending& expected = path == Path::Info ? c.info : c.converted;
            if (path != Path::Info && expected.error.empty()) {
                // The header, the ordinary lines, then the line of the long number.
                ending.output.erase(0, ending.output.find('\n') + 1);
                std::string lead;
                for (std::uint64_t i = 0; i < lines.times; ++i) lead += "v 100 200 300\n";
                EXPECT_TRUE(ending.output.compare(0, lead.size(), lead) == 0) << "the ordinary lines differ";
                ending.output.erase(0, lead.size());
            }
            if (!expected.error.empty()) ending.output.clear();
            // (Shown cut, should they hold the whole number.)
            EXPECT_EQ(ending.output.substr(0, 200), expected.output);
            EXPECT_EQ(ending.output.size(), expected.output.size());
            EXPECT_EQ(ending.error.substr(0, 200), expected.error);
            EXPECT_EQ(ending.error.size(), expected.error.size());
            EXPECT_EQ(ending.collecting, expected.collecting);
            EXPECT_EQ(ending.numberText.substr(0, 200), expected.numberText);
            EXPECT_EQ(ending.numberText.size(), expected.numberText.size());
            // The one-thread paths hold a few buffers, the chunks of four
            // workers a few MiB more, and the test's destination keeps the
            // output of the ordinary lines (1.4 MB).
            if (measured && before > 0) {
                const long bound = (path == Path::Chunks ? 16 : 4) * kMiB + (path == Path::Info ? 0 : 4 * kMiB);
                EXPECT_LT(grown, bound) << "the memory grew by " << grown << " KiB";
            }
        }
    }
}

}  // namespace
}  // namespace zivore
