// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Nanoseconds per square of the output path, by the number of digits of the
// squares, for every formatter of the build. The text goes to a stream that
// discards it.
#include "print_squares.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A stream that takes every byte and keeps none, at no system call's cost.
std::FILE* discard()
{
    const auto take = [](void*, const char*, std::size_t n) { return static_cast<ssize_t>(n); };
    return fopencookie(nullptr, "w", {nullptr, take, nullptr, nullptr});
}

void squares_of_digits(benchmark::State& state, Formatter formatter)
{
    const int digits = static_cast<int>(state.range(0));
    // The first running number whose square has `digits` digits.
    const auto first = static_cast<std::uint64_t>(std::ceil(std::sqrt(std::pow(10.0, digits - 1))));
    const std::uint64_t count = 1 << 20;
    std::FILE* out = discard();
    static SquaresBlock block;
    for (auto _ : state)
        benchmark::DoNotOptimize(print_squares(out, block, first, first + count - 1, formatter));
    // Seconds per square, shown in the table as, say, 3.2n (nanoseconds).
    state.counters["per_square"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::fclose(out);
}

// The least of the repetitions: on a busy machine the figure least disturbed.
double least(const std::vector<double>& v)
{
    return *std::ranges::min_element(v);
}

} // namespace

// Every formatter of this build, side by side.
int main(int argc, char** argv)
{
    for (const Formatter formatter : formatters())
        benchmark::RegisterBenchmark((std::string("squares_of_digits/") + name(formatter)).c_str(),
                                     squares_of_digits, formatter)
            ->DenseRange(8, 19)
            ->ComputeStatistics("min", least)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
