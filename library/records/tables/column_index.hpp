#pragma once

// What a table package keeps per column and data key besides the points: the
// column index (two counts, extreme data points and, for numbers, a scalar),
// the time vector of compressed timestamps and the trackers of shared time
// vectors.

#include "records/aggregation/data_point.hpp"
#include "records/tables/data_key_map.hpp"
#include "records/tables/time_vector_tracker.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "util/shared_buffer.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace yvo::kernel {

namespace detail {

template <typename T>
inline constexpr bool has_scalar = std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>;

struct no_scalar
{
};

template <typename T> using scalar_of = std::conditional_t<has_scalar<T>, T, no_scalar>;

template <typename T> scalar_of<T> null_scalar() noexcept
{
    if constexpr (has_scalar<T>)
        return aggregation::null_value<T>();
    else
        return {};
}

} // namespace detail

// For T = double, int64, timestamp and shared buffer. An index with a zero
// count has only null data points; one with both counts set has all its data
// points set and, for numbers, a scalar that is not null. The roles of the
// counts, points and scalar belong to the cluster that computes them.
template <typename T> struct column_index
{
    static constexpr std::size_t point_count = std::is_same_v<T, shared_buffer> ? 2 : 4;

    std::uint64_t first_count = 0;
    // Never above first_count.
    std::uint64_t second_count = 0;
    std::array<data_point<T>, point_count> points{};
    [[no_unique_address]] detail::scalar_of<T> scalar = detail::null_scalar<T>();
};

// The compressed timestamps of a column, decoded.
struct time_vector : column_vector<std::chrono::nanoseconds>
{
    using column_vector<std::chrono::nanoseconds>::vector;
};

template <typename T> using column_index_map = data_key_map<column_index<T>>;
using time_vector_map = data_key_map<time_vector>;
using time_vector_tracker_map = data_key_map<time_vector_tracker>;

} // namespace yvo::kernel
