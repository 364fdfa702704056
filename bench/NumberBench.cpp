// Microbenchmarks of the number path: ScaleNumber (parse, two Real6 roundings,
// one multiplication, print), and its two ends ParseNumber and FormatGeneral,
// on typical vertex numbers; and the numbers of whole models in file order,
// alone and with the line rule's scan and copying around them (BM_ModelNumbers,
// BM_ModelLines): the per-number cost of a conversion on one thread.
//
// The models are the throughput benchmark's (bench/make-models) when
// ZIVORE_BENCH_DATA names their folder, their first 16 MiB; otherwise a
// vertex-only model made here in their style.
//
// Every benchmark also reports "allocs": heap allocations per number, counted
// by the replacement operator new below. The hot path must keep it at 0.
//
//   NumberBench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "number/DecimalText.h"
#include "number/ExactDecimal.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/LineRule.h"

namespace {

std::atomic<std::size_t> gAllocations{0};

// Out of line, so that the compiler does not pair a `new` it sees with this free.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using zivore::Extended;
using zivore::Real6;

// Typical coordinates of exported models, and the two everyday factors.
constexpr std::string_view kNumbers[] = {"-12.345678", "0.000123", "1234.5", "7"};
constexpr const char* kNumberNames[] = {"-12.345678", "0.000123", "1234.5", "7"};

Real6 FactorOf(int which) {
    return which == 0 ? zivore::FactorFromValue("100", '.') : zivore::FactorFromReciprocal("100", '.');
}

// Allocations per iteration since `before`, as a counter of the benchmark.
void ReportAllocations(benchmark::State& state, std::size_t before) {
    const std::size_t after = gAllocations.load(std::memory_order_relaxed);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(after - before), benchmark::Counter::kAvgIterations);
}

void BM_ScaleNumber(benchmark::State& state) {
    const std::string_view text = kNumbers[state.range(0)];
    const Real6 factor = FactorOf(static_cast<int>(state.range(1)));
    Real6 scratch;
    char out[zivore::kMaxGeneralText];
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        std::string_view input = text;
        benchmark::DoNotOptimize(input);
        const std::size_t length = zivore::ScaleNumber(input, factor, scratch, out);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
    state.SetLabel(std::string(kNumberNames[state.range(0)]) + (state.range(1) == 0 ? " x100" : " x1/100"));
}
BENCHMARK(BM_ScaleNumber)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The exact decimal mode's step on the same numbers: Enlarge 100 (the point
// moves), Enlarge 2.54 (a multiplication) and Reduce 2.54 (a division).
void BM_ScaleDecimal(benchmark::State& state) {
    const std::string_view text = kNumbers[state.range(0)];
    const int which = static_cast<int>(state.range(1));
    const zivore::DecimalFactor factor = zivore::ChosenDecimalFactor(which == 0 ? "100" : "2.54", which != 2,
                                                                     which == 2, '.', 15, zivore::DecimalFactor{});
    char out[zivore::kMaxDecimalText];
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        std::string_view input = text;
        benchmark::DoNotOptimize(input);
        const std::size_t length = zivore::ScaleDecimal(input, factor, out);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
    constexpr const char* kFactorNames[] = {" x100", " x2.54", " /2.54"};
    state.SetLabel(std::string(kNumberNames[state.range(0)]) + kFactorNames[which]);
}
BENCHMARK(BM_ScaleDecimal)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}});

// The four numbers in turn, as they come on a vertex line.
void BM_ScaleNumberMix(benchmark::State& state) {
    const Real6 factor = FactorOf(static_cast<int>(state.range(0)));
    Real6 scratch;
    char out[zivore::kMaxGeneralText];
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string_view input = kNumbers[i];
        i = (i + 1) & 3;
        benchmark::DoNotOptimize(input);
        const std::size_t length = zivore::ScaleNumber(input, factor, scratch, out);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
    state.SetLabel(state.range(0) == 0 ? "x100" : "x1/100");
}
BENCHMARK(BM_ScaleNumberMix)->Arg(0)->Arg(1);

// Numbers as they come in an exported model: six decimals, magnitudes from
// thousandths to hundreds, signs mixed; a new one every call, so that the
// branches see real variety (the same number again and again lets the
// processor learn every branch).
const std::vector<std::string>& VariedNumbers() {
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> list;
        std::uint64_t state = 0x2545F4914F6CDD1Du;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int i = 0; i < 4096; ++i) {
            const std::uint64_t r = next();
            // An integer part of 0 to 3 digits, then six decimals.
            const int integerDigits = static_cast<int>(r % 4);
            std::uint64_t integer = 0;
            for (int d = 0; d < integerDigits; ++d) integer = integer * 10 + (next() % 10);
            std::string text = (r >> 8) % 2 == 0 ? "-" : "";
            text += std::to_string(integer);
            std::string decimals = std::to_string(next() % 1000000);
            text += '.' + std::string(6 - decimals.size(), '0') + decimals;
            list.push_back(text);
        }
        return list;
    }();
    return numbers;
}

void BM_ScaleNumberVaried(benchmark::State& state) {
    const Real6 factor = FactorOf(static_cast<int>(state.range(0)));
    const std::vector<std::string>& numbers = VariedNumbers();
    Real6 scratch;
    char out[zivore::kMaxGeneralText];
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string_view input = numbers[i];
        i = (i + 1) % numbers.size();
        benchmark::DoNotOptimize(input);
        const std::size_t length = zivore::ScaleNumber(input, factor, scratch, out);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
    state.SetLabel(state.range(0) == 0 ? "4096 model numbers x100" : "4096 model numbers x1/100");
}
BENCHMARK(BM_ScaleNumberVaried)->Arg(0)->Arg(1);

// The std::string overload, as a check that the counter sees allocations: a
// result longer than the short-string buffer ("1.23000000000137E-6") costs one.
void BM_ScaleNumberString(benchmark::State& state) {
    const Real6 factor = FactorOf(1);
    Real6 scratch;
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        std::string_view input = kNumbers[1];
        benchmark::DoNotOptimize(input);
        std::string text = zivore::ScaleNumber(input, factor, scratch);
        benchmark::DoNotOptimize(text);
    }
    ReportAllocations(state, before);
    state.SetLabel("0.000123 x1/100, std::string result");
}
BENCHMARK(BM_ScaleNumberString);

void BM_ParseNumber(benchmark::State& state) {
    const std::string_view text = kNumbers[state.range(0)];
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        std::string_view input = text;
        benchmark::DoNotOptimize(input);
        Extended value = zivore::ParseNumber(input, '.');
        benchmark::DoNotOptimize(value);
    }
    ReportAllocations(state, before);
    state.SetLabel(kNumberNames[state.range(0)]);
}
BENCHMARK(BM_ParseNumber)->DenseRange(0, 3);

// The values FormatGeneral meets in a run: the scaled numbers, read back from Real6.
void BM_FormatGeneral(benchmark::State& state) {
    Real6 scratch;
    char out[zivore::kMaxGeneralText];
    zivore::ScaleNumber(kNumbers[state.range(0)], FactorOf(static_cast<int>(state.range(1))), scratch, out);
    const Extended value = zivore::FromReal6(scratch);
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        Extended input = value;
        benchmark::DoNotOptimize(input);
        const std::size_t length = zivore::FormatGeneral(input, '.', out);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
    state.SetLabel(std::string(kNumberNames[state.range(0)]) + (state.range(1) == 0 ? " x100" : " x1/100"));
}
BENCHMARK(BM_FormatGeneral)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The two Real6 roundings and the product between parse and print.
void BM_Real6Product(benchmark::State& state) {
    const Real6 factor = FactorOf(0);
    const Extended parsed = zivore::ParseNumber("-12.345678", '.');
    for (auto _ : state) {
        Extended input = parsed;
        benchmark::DoNotOptimize(input);
        unsigned flags = 0;
        const Real6 held = zivore::ToReal6(input);
        Real6 product = zivore::ToReal6(zivore::Multiply(zivore::FromReal6(held), zivore::FromReal6(factor), flags));
        benchmark::DoNotOptimize(product);
    }
}
BENCHMARK(BM_Real6Product);

// The first kModelBytes of a model, cut after a line end.
constexpr std::size_t kModelBytes = std::size_t{16} << 20;

// A vertex-only model as bench/make-models writes one: six decimals,
// normally distributed, a few points near an axis.
std::string MadeVertexModel() {
    std::mt19937_64 random(20240229);
    std::normal_distribution<double> x(0.0, 100.0 / 3), y(0.0, 180.0 / 3), z(0.0, 40.0 / 3);
    std::uniform_real_distribution<double> uniform(0.0, 1.0), nearAxis(-0.001, 0.001);
    const auto coordinate = [&](std::normal_distribution<double>& d) {
        char text[32];
        const double value = uniform(random) < 0.02 ? nearAxis(random) : d(random);
        std::snprintf(text, sizeof text, "%.6f", value);
        return std::string(text);
    };
    std::string model;
    while (model.size() < kModelBytes) {
        model += "v " + coordinate(x) + ' ' + coordinate(y) + ' ' + coordinate(z) + '\n';
    }
    return model;
}

// What the benchmarks read for the model `name`: its file, or the made model.
std::map<std::string, std::string> gModelLabels;

// The model `name` of ZIVORE_BENCH_DATA (its first kModelBytes, whole lines),
// or the made vertex model when there is no such folder or file.
const std::string& Model(const std::string& name) {
    static std::map<std::string, std::string> models;
    auto found = models.find(name);
    if (found != models.end()) return found->second;
    std::string model;
    gModelLabels[name] = name;
    if (const char* folder = std::getenv("ZIVORE_BENCH_DATA")) {
        std::ifstream file(std::string(folder) + "/" + name, std::ios::binary);
        model.resize(kModelBytes);
        file.read(model.data(), static_cast<std::streamsize>(model.size()));
        model.resize(static_cast<std::size_t>(file.gcount()));
        const std::size_t end = model.find_last_of('\n');
        model.resize(end == std::string::npos ? 0 : end + 1);
    }
    if (model.empty()) {
        model = MadeVertexModel();
        gModelLabels[name] = "made vertex model";
    }
    return models.emplace(name, std::move(model)).first->second;
}

// A sink of the line rule that writes the conversion into one buffer, as the
// chunked run's does, and can keep the coordinates' texts instead.
class BenchSink {
public:
    static constexpr bool kActsOnNormals = false;

    BenchSink(Real6 factor, std::size_t room) : factor_(factor), out_(room + zivore::kMaxGeneralText) {}

    void Copy(const std::uint8_t* data, std::size_t size) {
        std::memcpy(out_.data() + size_, data, size);
        size_ += size;
    }
    void Coordinate(std::string_view text, int /*axis*/, zivore::LineKind /*kind*/) {
        if (texts_ != nullptr) {
            texts_->emplace_back(text);
            return;
        }
        size_ += zivore::ScaleNumber(text, factor_, scratch_, out_.data() + size_);
    }
    void Coordinate(const zivore::NumberReader& number, int /*axis*/, zivore::LineKind /*kind*/) {
        size_ += zivore::ScaleNumber(number, factor_, scratch_, out_.data() + size_);
    }
    void LineStarts(zivore::LineKind /*kind*/) {}

    void KeepTexts(std::vector<std::string>& texts) { texts_ = &texts; }
    void Restart() { size_ = 0; }
    std::size_t Size() const { return size_; }

private:
    // Taken apart once, as the run's step takes it.
    zivore::ScaleFactor factor_;
    Real6 scratch_;
    std::vector<char> out_;
    std::size_t size_ = 0;
    std::vector<std::string>* texts_ = nullptr;
};

const char* const kModelNames[] = {"vertices.obj", "mesh.obj", "exporters.obj"};

// The coordinates of a model in file order, as the line rule hands them on.
const std::vector<std::string>& ModelCoordinates(const std::string& name) {
    static std::map<std::string, std::vector<std::string>> lists;
    auto found = lists.find(name);
    if (found != lists.end()) return found->second;
    std::vector<std::string> texts;
    const std::string& model = Model(name);
    BenchSink sink(Real6{}, model.size());
    sink.KeepTexts(texts);
    bool collecting = false;
    std::string text;
    zivore::LineScanner<BenchSink> scanner(sink, collecting, text);
    const auto* data = reinterpret_cast<const std::uint8_t*>(model.data());
    scanner.Scan(data, data + model.size());
    scanner.Finish();
    return lists.emplace(name, std::move(texts)).first->second;
}

// ScaleNumber alone over a model's coordinates in file order.
void BM_ModelNumbers(benchmark::State& state) {
    const std::string name = kModelNames[state.range(0)];
    const std::vector<std::string>& texts = ModelCoordinates(name);
    // Taken apart once, as the run's step takes it.
    const zivore::ScaleFactor factor(FactorOf(static_cast<int>(state.range(1))));
    Real6 scratch;
    std::vector<char> out(texts.size() * 24 + zivore::kMaxGeneralText);
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        std::size_t size = 0;
        for (const std::string& text : texts) size += zivore::ScaleNumber(text, factor, scratch, out.data() + size);
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(gAllocations.load(std::memory_order_relaxed) - before) / static_cast<double>(texts.size()),
        benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
    state.SetLabel(gModelLabels[name] + (state.range(1) == 0 ? " x100" : " x1/100") + ", " +
                   std::to_string(texts.size()) + " numbers");
}
BENCHMARK(BM_ModelNumbers)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The line rule over a whole model: the scan, the copying and the numbers,
// as a conversion does them (without the file layer). Items are numbers, so
// that the time per item compares with BM_ModelNumbers'.
void BM_ModelLines(benchmark::State& state) {
    const std::string name = kModelNames[state.range(0)];
    const std::string& model = Model(name);
    const std::size_t numbers = ModelCoordinates(name).size();
    BenchSink sink(FactorOf(static_cast<int>(state.range(1))), model.size() * 2);
    const auto* data = reinterpret_cast<const std::uint8_t*>(model.data());
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        sink.Restart();
        bool collecting = false;
        std::string text;
        zivore::LineScanner<BenchSink> scanner(sink, collecting, text);
        scanner.Scan(data, data + model.size());
        scanner.Finish();
        benchmark::DoNotOptimize(sink.Size());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(gAllocations.load(std::memory_order_relaxed) - before) / static_cast<double>(numbers),
        benchmark::Counter::kAvgIterations);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(model.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers));
    state.SetLabel(gModelLabels[name] + (state.range(1) == 0 ? " x100" : " x1/100") + ", " +
                   std::to_string(model.size() >> 20) + " MiB");
}
BENCHMARK(BM_ModelLines)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
