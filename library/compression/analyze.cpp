#include "compression/analyze.hpp"

#include "compression/varint.hpp"
#include "simd/extremum.hpp"
#include "util/process.hpp"
#include "util/realtime_clock.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <vector>

#include <tbb/scalable_allocator.h>

namespace yvo::compression {

namespace {

using detail::bit_width;
using detail::zigzag;

// Differences of a block in wrapping 64-bit arithmetic.
std::int64_t difference(std::int64_t later, std::int64_t earlier) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier));
}

template <typename Record> void set_widths(Record & r, std::int64_t min, std::int64_t max) noexcept
{
    r.min = min;
    r.max = max;
    const std::int64_t spread = difference(max, min);
    r.range = spread < 0 ? 0 - static_cast<std::uint64_t>(spread) : static_cast<std::uint64_t>(spread);
    r.zigzag_bits = static_cast<std::uint8_t>(bit_width(std::max(zigzag(min), zigzag(max))));
    r.unsigned_bits = static_cast<std::uint8_t>(min >= 0 ? bit_width(static_cast<std::uint64_t>(max)) : 0);
}

struct samples
{
    analysis_sample values, deltas, delta_deltas;

    void fill(const std::int64_t * v, std::size_t n)
    {
        analyze_cardinality_inner_small_pass(v, n, values, deltas, delta_deltas);
        count_unique(values);
        count_unique(deltas);
        count_unique(delta_deltas);
    }
};

// The process's generator: x <- x * 214013 + 2531011 modulo 2^64, seeded once
// from the clock's nanoseconds and the process id. Draws advance it atomically.
std::uint64_t next_random() noexcept
{
    static std::atomic<std::uint64_t> state{static_cast<std::uint64_t>(timestamp().tv_nsec) ^
                                            (std::uint64_t{current_process_id()} << 32)};
    std::uint64_t x = state.load(std::memory_order_relaxed);
    std::uint64_t next;
    do
        next = x * 214013 + 2531011;
    while (!state.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return next;
}

template <typename Set> void insert_sorted(Set & set, std::int64_t x)
{
    const auto at = std::lower_bound(set.begin(), set.end(), x);
    if (at == set.end() || *at != x) set.insert(at, x);
}

} // namespace

statistics analyze_probabilistic(const std::int64_t * values, std::size_t n)
{
    statistics s(n);
    if (n == 0) return s;
    const auto [lowest, highest] = simd::minmax(values, values + s.sample_size);
    set_widths(s, *lowest, *highest);
    if (n == 1) {
        s.distinct_values = 1;
        return s;
    }
    if (n == 2) {
        s.distinct_values = values[0] == values[1] ? 1 : 2;
        s.distinct_deltas = 1;
        return s;
    }
    samples first;
    first.fill(values, s.sample_size);
    s.distinct_values = first.values.size();
    s.distinct_deltas = first.deltas.size();
    s.distinct_delta_deltas = first.delta_deltas.size();
    if (n <= analysis_sample_capacity) return s;
    const std::uint64_t start = compute_random_index(n, analysis_sample_capacity);
    if (start == 0) return s;
    samples second;
    second.fill(values + start, analysis_sample_capacity);
    s.distinct_values = capture_recapture(first.values, second.values, n);
    s.distinct_deltas = capture_recapture(first.deltas, second.deltas, n);
    s.distinct_delta_deltas = capture_recapture(first.delta_deltas, second.delta_deltas, n);
    return s;
}

extremum analyze_extremum(const std::int64_t * values, std::size_t n) noexcept
{
    extremum e;
    if (n == 0) return e;
    const auto [lowest, highest] = simd::minmax(values, values + n);
    set_widths(e, *lowest, *highest);
    return e;
}

cardinality analyze_cardinality(const std::int64_t * values, std::size_t n)
{
    if (n == 0) return {};
    if (n == 1) return {1, 0, 0};
    if (n == 2) return {values[0] == values[1] ? 1u : 2u, 1, 0};
    std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>> distinct_values, distinct_deltas,
        distinct_delta_deltas;
    insert_sorted(distinct_values, values[0]);
    std::int64_t previous_delta = 0;
    for (std::size_t i = 1; i < n; ++i) {
        insert_sorted(distinct_values, values[i]);
        const std::int64_t delta = difference(values[i], values[i - 1]);
        insert_sorted(distinct_deltas, delta);
        if (i >= 2) insert_sorted(distinct_delta_deltas, difference(delta, previous_delta));
        previous_delta = delta;
    }
    return {distinct_values.size(), distinct_deltas.size(), distinct_delta_deltas.size()};
}

void analyze_cardinality_inner_small_pass(const std::int64_t * values, std::size_t n,
                                          analysis_sample & value_sample, analysis_sample & delta_sample,
                                          analysis_sample & delta_delta_sample)
{
    value_sample.insert(value_sample.end(), values, values + n);
    std::int64_t previous = difference(values[1], values[0]);
    delta_sample.push_back(previous);
    bool first_delta_delta = true;
    for (std::size_t i = 2; i < n; ++i) {
        const std::int64_t delta = difference(values[i], values[i - 1]);
        if (delta != delta_sample.back()) delta_sample.push_back(delta);
        const std::int64_t delta_delta = difference(delta, previous);
        if (first_delta_delta || delta_delta != delta_delta_sample.back())
            delta_delta_sample.push_back(delta_delta);
        first_delta_delta = false;
        previous = delta;
    }
}

std::uint64_t count_unique(analysis_sample & sample)
{
    std::sort(sample.begin(), sample.end());
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    return sample.size();
}

std::uint64_t capture_recapture(const analysis_sample & a, const analysis_sample & b, std::uint64_t n)
{
    std::size_t common = 0;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j)
            ++i;
        else if (*j < *i)
            ++j;
        else
            ++common, ++i, ++j;
    }
    const std::uint64_t size_a = a.size();
    const std::uint64_t size_b = b.size();
    if (size_a == common && size_b == common) return size_a;
    if (size_a == 0 && size_b == 0) return 0;
    if (size_a != 0 && common > size_a / 10) return size_a * size_b / common;
    const double ratio_a = static_cast<double>(size_a) / analysis_sample_capacity;
    const double ratio_b = static_cast<double>(size_b) / analysis_sample_capacity;
    if (ratio_a > 0.8 || ratio_b > 0.8) return 0;
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(n) * std::max(ratio_a, ratio_b)));
}

std::uint64_t compute_random_index(std::uint64_t n, std::uint64_t k) noexcept
{
    if (n == 0 || k == 0 || n < 2 * k) return 0;
    const std::uint64_t positions = n - 2 * k + 1;
    // Lemire's unbiased draw: reject the low products below 2^64 mod positions.
    const std::uint64_t threshold = (0 - positions) % positions;
    unsigned __int128 product;
    do
        product = static_cast<unsigned __int128>(next_random()) * positions;
    while (static_cast<std::uint64_t>(product) < threshold);
    return k + static_cast<std::uint64_t>(product >> 64);
}

} // namespace yvo::compression
