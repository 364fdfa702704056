// The conversion run's own cost, without the system: RunConversion over an
// in-memory file layer whose reads copy from a string and whose writes only
// count, on a 4 MiB vertex-only model and a 4 MiB character mesh made here
// (six-decimal coordinates, v/vt/vn/f lines in an exported model's
// proportions). Reports the source bytes per second.
//
//   RunBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/FileSystem.h"
#include "run/ConversionRun.h"

namespace {

using namespace zivore;

// Feeds generated OBJ text through RunConversion and measures how fast the source is consumed.
// Each benchmark builds its model once from a seeded generator and hands it to RunModel, which
// wraps it in this file layer and repeats the whole conversion on one run state. Opening for
// reading rewinds the source, so every iteration sees the full model. The layer has a single read
// position, so it serves one reader at a time.
class MemoryFiles : public FileSystem {
public:
    explicit MemoryFiles(const std::string& source) : source_(source) {}

    int OpenForReading(const std::string&, FileHandle& handle) override {
        offset_ = 0;
        handle = 1;
        return 0;
    }
    int OpenForWriting(const std::string&, FileHandle& handle) override {
        handle = 2;
        return 0;
    }
    FileKind KindOf(FileHandle) override { return FileKind::Disk; }
    // Success with zero bytes done marks the end: once the offset equals the source size, min
    // yields 0 and stays there until the next open for reading.
    int Read(FileHandle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = std::min(size, source_.size() - offset_);
        std::memcpy(data, source_.data() + offset_, done);
        offset_ += done;
        return 0;
    }
    int Write(FileHandle, const std::uint8_t* data, std::size_t size) override {
        written_ += size;
        checksum_ = checksum_ * 31 + data[size - 1];
        return 0;
    }
    int Close(FileHandle) override { return 0; }
    bool IsExistingFile(const std::string&) override { return true; }

    std::size_t Written() const { return written_; }

private:
    // Held by reference, so the model must outlive this object; the static strings in the
    // benchmark functions do.
    const std::string& source_;
    std::size_t offset_ = 0;
    // Grows over all iterations, as no open resets it.
    std::size_t written_ = 0;
    std::uint64_t checksum_ = 0;
};

class Random {
public:
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A six-decimal coordinate of up to `digits` integer digits.
    std::string Coordinate(int digits) {
        std::string text = Next() % 2 == 0 ? "-" : "";
        // The exponent is drawn first, from 0 to `digits`, so short integer parts are as frequent
        // as long ones. With digits 2 the modulus is 1, 10 or 100; a modulus of 1 gives 0.
        text += std::to_string(Next() % Power(static_cast<int>(Next() % static_cast<std::uint64_t>(digits + 1))));
        const std::string decimals = std::to_string(Next() % 1000000);
        // Pads to six places: 42 becomes "000042". The remainder is below 1000000, so the count of
        // zeros cannot go negative.
        return text + '.' + std::string(6 - decimals.size(), '0') + decimals;
    }

private:
    static std::uint64_t Power(int n) {
        std::uint64_t p = 1;
        while (n-- > 0) p *= 10;
        return p;
    }
    // Must not be zero, since the shifts and xors would then return zero for ever. The fixed start
    // makes each generator repeat the same sequence.
    std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

constexpr std::size_t kModelBytes = std::size_t{4} << 20;

std::string VertexModel() {
    Random random;
    std::string model;
    while (model.size() < kModelBytes) {
        model += "v " + random.Coordinate(2) + ' ' + random.Coordinate(3) + ' ' + random.Coordinate(2) + '\n';
    }
    return model;
}

std::string MeshModel() {
    Random random;
    std::string model = "# character model\nmtllib character.mtl\n";
    std::uint64_t base = 0;
    // The size is tested only between parts, so the last one is complete and the model ends
    // somewhat above kModelBytes.
    for (int part = 1; model.size() < kModelBytes; ++part) {
        const std::uint64_t n = 200 + random.Next() % 1800;
        model += "o part_" + std::to_string(part) + "\ng part_" + std::to_string(part) + '\n';
        for (std::uint64_t i = 0; i < n; ++i) {
            model += "v " + random.Coordinate(1) + ' ' + random.Coordinate(2) + ' ' + random.Coordinate(1) + '\n';
        }
        // A fifth more than the vertices: 1200 for n = 1000.
        for (std::uint64_t i = 0; i < n + n / 5; ++i) {
            // Adding 100000 keeps six digits without padding.
            model += "vt 0." + std::to_string(100000 + random.Next() % 900000) + " 0." +
                     std::to_string(100000 + random.Next() % 900000) + '\n';
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            model += "vn 0." + std::to_string(1000 + random.Next() % 9000) + " -0." +
                     std::to_string(1000 + random.Next() % 9000) + " 0." + std::to_string(1000 + random.Next() % 9000) +
                     '\n';
        }
        model += "usemtl skin\ns 1\n";
        for (std::uint64_t i = 0; i < n; ++i) {
            model += 'f';
            // Seven remainders in ten give a quad, the others a triangle.
            const int corners = random.Next() % 10 < 7 ? 4 : 3;
            for (int c = 0; c < corners; ++c) {
                // OBJ indices start at 1 and count through the whole file. After a first part of
                // 500 vertices, base is 500 and the second part's faces start at 501.
                const std::string index = std::to_string(base + 1 + random.Next() % n);
                model += ' ' + index + '/' + index + '/' + index;
            }
            model += '\n';
        }
        base += n;
    }
    return model;
}

void RunModel(benchmark::State& state, const std::string& model) {
    MemoryFiles files(model);
    ConversionState run(files);
    // A fixed date keeps the clock out of the run.
    run.today = [] { return CivilDate{2001, 3, 5}; };
    const RunInputs inputs{"in.obj", "out.obj", "100", true, false};
    const RunCallbacks callbacks;
    for (auto _ : state) {
        RunConversion(run, inputs, callbacks);
    }
    benchmark::DoNotOptimize(files.Written());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(model.size()));
}

void BM_RunVertices(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count.
    static const std::string model = VertexModel();
    RunModel(state, model);
}
BENCHMARK(BM_RunVertices)->Unit(benchmark::kMillisecond);

void BM_RunMesh(benchmark::State& state) {
    static const std::string model = MeshModel();
    RunModel(state, model);
}
BENCHMARK(BM_RunMesh)->Unit(benchmark::kMillisecond);

}  // namespace
