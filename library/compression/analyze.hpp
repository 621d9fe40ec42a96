#pragma once

// Encoding analysis of a block of 64-bit integers: how many distinct values,
// differences and differences of differences it holds and how many bits its
// values need, exactly over a sample of at most 128 values and estimated for
// longer blocks from two samples by capture-recapture.

#include <boost/container/static_vector.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo::compression {

inline constexpr std::size_t analysis_sample_capacity = 128;

using analysis_sample = boost::container::static_vector<std::int64_t, analysis_sample_capacity>;

struct statistics
{
    std::uint64_t count = 0;
    std::uint64_t sample_size = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::uint64_t range = 0;
    std::uint8_t zigzag_bits = 0;
    std::uint8_t unsigned_bits = 0;
    // 0 means too many to tell.
    std::uint64_t distinct_values = 0;
    std::uint64_t distinct_deltas = 0;
    std::uint64_t distinct_delta_deltas = 0;

    statistics() = default;
    explicit statistics(std::uint64_t n) noexcept : count(n), sample_size(compute_sample_size(n)) {}

    static constexpr std::uint64_t compute_sample_size(std::uint64_t n) noexcept
    {
        return n < analysis_sample_capacity ? n : analysis_sample_capacity;
    }
};

struct extremum
{
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::uint64_t range = 0;
    std::uint8_t zigzag_bits = 0;
    std::uint8_t unsigned_bits = 0;
};

struct cardinality
{
    std::uint64_t distinct_values = 0;
    std::uint64_t distinct_deltas = 0;
    std::uint64_t distinct_delta_deltas = 0;
};

statistics analyze_probabilistic(const std::int64_t * values, std::size_t n);

// Exact extremes and widths of all n values (all zero for n = 0).
extremum analyze_extremum(const std::int64_t * values, std::size_t n) noexcept;

// Exact distinct counts of all n values.
cardinality analyze_cardinality(const std::int64_t * values, std::size_t n);

// Fills the three (empty) samples from 3 <= n <= 128 consecutive values; runs
// of equal differences (and of equal differences of differences) collapse.
void analyze_cardinality_inner_small_pass(const std::int64_t * values, std::size_t n,
                                          analysis_sample & value_sample, analysis_sample & delta_sample,
                                          analysis_sample & delta_delta_sample);

// Sorts the sample, drops repeated values and returns how many remain.
std::uint64_t count_unique(analysis_sample & sample);

// Estimate for n values from two sorted, duplicate-free samples.
std::uint64_t capture_recapture(const analysis_sample & a, const analysis_sample & b, std::uint64_t n);

// A uniformly random index in [k, n - k], or 0 when n = 0, k = 0 or n < 2k.
std::uint64_t compute_random_index(std::uint64_t n, std::uint64_t k) noexcept;

} // namespace yvo::compression
