// Column kernels against the memory-bandwidth limit: each reduction over
// 10 million values is measured beside memcpy of the same bytes and beside a
// plain scalar loop, on the same data in one run. "GB/s" counts the bytes
// of the input read per second (10^9 bytes).
//
// Data sets (64-byte aligned, so the element searches take their vector
// path):
//   doubles     random doubles in [-1e6, 1e6]
//   timestamps  int64 nanoseconds at 1 ms steps with up to +-0.1 ms jitter
//   runs        int64 values repeated in runs of 1 to 64

#include "once_through.hpp"
#include "simd/extremum.hpp"
#include "simd/instruction_set.hpp"
#include "simd/range_functions.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <span>

namespace YVO_FILE_ID {

const std::size_t value_count = yvo::bench::once_sized<std::size_t>(10'000'000);

template <class T> struct aligned_array
{
    struct release
    {
        void operator()(T * p) const { std::free(p); }
    };
    std::unique_ptr<T, release> storage{static_cast<T *>(std::aligned_alloc(64, value_count * sizeof(T)))};
    std::span<T> values{storage.get(), value_count};
};

std::span<double> doubles()
{
    static const aligned_array<double> data = [] {
        aligned_array<double> a;
        std::mt19937_64 rng{1};
        std::uniform_real_distribution<double> u{-1e6, 1e6};
        for (double & x : a.values)
            x = u(rng);
        return a;
    }();
    return data.values;
}

std::span<std::int64_t> timestamps()
{
    static const aligned_array<std::int64_t> data = [] {
        aligned_array<std::int64_t> a;
        std::mt19937_64 rng{2};
        std::uniform_int_distribution<std::int64_t> jitter{-100'000, 100'000};
        const std::int64_t start = 1'700'000'000'000'000'000;
        for (std::size_t i = 0; i < value_count; ++i) {
            a.values[i] = start + static_cast<std::int64_t>(i) * 1'000'000 + jitter(rng);
        }
        return a;
    }();
    return data.values;
}

std::span<std::int64_t> runs()
{
    static const aligned_array<std::int64_t> data = [] {
        aligned_array<std::int64_t> a;
        std::mt19937_64 rng{3};
        std::uniform_int_distribution<std::size_t> length{1, 64};
        std::uniform_int_distribution<std::int64_t> value{-1'000'000, 1'000'000};
        for (std::size_t i = 0; i < value_count;) {
            const std::int64_t v = value(rng);
            for (std::size_t n = length(rng); n > 0 && i < value_count; --n)
                a.values[i++] = v;
        }
        return a;
    }();
    return data.values;
}

template <class T> void report(benchmark::State & state, std::span<T> values)
{
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(values.size_bytes()),
                           benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

// The memory-bandwidth limit: copying the same bytes.
template <class T> void copy_of(benchmark::State & state, std::span<T> (*data)())
{
    const std::span<T> values = data();
    aligned_array<T> target;
    for (auto _ : state) {
        std::memcpy(target.values.data(), values.data(), values.size_bytes());
        benchmark::ClobberMemory();
    }
    report(state, values);
}

// A kernel on the path the processor picks, or with the scalar path pinned.
template <class T, class Kernel>
void kernel_on(benchmark::State & state, std::span<T> (*data)(), yvo::simd::instruction_set set,
               Kernel kernel)
{
    const std::span<T> values = data();
    yvo::simd::scoped_instruction_set pin{set};
    for (auto _ : state)
        benchmark::DoNotOptimize(kernel(values.data(), values.data() + values.size()));
    report(state, values);
}

template <class T, class Kernel> void kernel(benchmark::State & state, std::span<T> (*data)(), Kernel k)
{
    kernel_on(state, data, yvo::simd::best_instruction_set(), k);
}

template <class T, class Kernel> void scalar_path(benchmark::State & state, std::span<T> (*data)(), Kernel k)
{
    kernel_on(state, data, yvo::simd::instruction_set::scalar, k);
}

// The plain loops a caller would otherwise write.
template <class T, class Loop> void plain_loop(benchmark::State & state, std::span<T> (*data)(), Loop loop)
{
    const std::span<T> values = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(loop(values.data(), values.data() + values.size()));
    report(state, values);
}

const auto sum_kernel = [](const auto * f, const auto * l) { return yvo::simd::sum(f, l); };
const auto minmax_kernel = [](const auto * f, const auto * l) { return yvo::simd::minmax(f, l); };
const auto count_nulls_kernel = [](const auto * f, const auto * l) { return yvo::simd::count_nulls(f, l); };

const auto plain_sum_double = [](const double * f, const double * l) {
    double s = 0;
    for (; f != l; ++f)
        s += *f;
    return s;
};
const auto plain_sum_int64 = [](const std::int64_t * f, const std::int64_t * l) {
    std::uint64_t s = 0;
    for (; f != l; ++f)
        s += static_cast<std::uint64_t>(*f);
    return s;
};
const auto plain_minmax = [](const auto * f, const auto * l) {
    auto low = f, high = f;
    for (auto p = f; p != l; ++p) {
        if (*p < *low) low = p;
        if (*p > *high) high = p;
    }
    return std::pair{low, high};
};
const auto plain_nan_count = [](const double * f, const double * l) {
    std::uint64_t n = 0;
    for (; f != l; ++f)
        n += std::isnan(*f);
    return n;
};
const auto plain_null_count = [](const std::int64_t * f, const std::int64_t * l) {
    std::uint64_t n = 0;
    for (; f != l; ++f)
        n += *f == INT64_MIN;
    return n;
};

#define KERNEL_BENCHMARKS(name, data, plain_sum, plain_count)                                                \
    BENCHMARK_CAPTURE(copy_of, name / memcpy, data)->Unit(benchmark::kMillisecond);                          \
    BENCHMARK_CAPTURE(kernel, name / sum / kernel, data, sum_kernel)->Unit(benchmark::kMillisecond);         \
    BENCHMARK_CAPTURE(scalar_path, name / sum / scalar_path, data, sum_kernel)                               \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(plain_loop, name / sum / plain_loop, data, plain_sum)->Unit(benchmark::kMillisecond);  \
    BENCHMARK_CAPTURE(kernel, name / minmax / kernel, data, minmax_kernel)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(scalar_path, name / minmax / scalar_path, data, minmax_kernel)                         \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(plain_loop, name / minmax / plain_loop, data, plain_minmax)                            \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(kernel, name / count_nulls / kernel, data, count_nulls_kernel)                         \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(scalar_path, name / count_nulls / scalar_path, data, count_nulls_kernel)               \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(plain_loop, name / count_nulls / plain_loop, data, plain_count)                        \
        ->Unit(benchmark::kMillisecond)

KERNEL_BENCHMARKS(doubles, doubles, plain_sum_double, plain_nan_count);
KERNEL_BENCHMARKS(timestamps, timestamps, plain_sum_int64, plain_null_count);
KERNEL_BENCHMARKS(runs, runs, plain_sum_int64, plain_null_count);

} // namespace YVO_FILE_ID
