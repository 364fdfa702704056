// Microbenchmarks of the number path: ScaleNumber (parse, two Real6 roundings,
// one multiplication, print), and its two ends ParseNumber and FormatGeneral,
// on typical vertex numbers.
//
// Every benchmark also reports "allocs": heap allocations per number, counted
// by the replacement operator new below. The hot path must keep it at 0.
//
//   NumberBench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "number/DecimalText.h"
#include "number/ExactDecimal.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"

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

}  // namespace
