#pragma once

// One column of one bucket of a time series as the window aggregators read
// it: the bucket's base time, each point's offset from it and the column's
// values. Its statistics each summarise a range of points into a partial
// aggregation record; with skip_nulls true they leave null values out.

#include "records/aggregation/accumulation_results.hpp"
#include "records/aggregation/change_results.hpp"
#include "records/aggregation/data_point.hpp"
#include "records/aggregation/qdigest.hpp"
#include "records/aggregation/tdigest.hpp"
#include "records/tables/memory_arena.hpp"
#include "records/tables/timeseries_bucket.hpp"
#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <chrono>
#include <cstdint>
#include <type_traits>

namespace yvo::kernel {

template <typename T> class column
{
  public:
    using offsets_type = yvo::time_offsets_vector;
    using values_type = yvo::column_vector<T>;
    using iterator = typename offsets_type::const_iterator;

    std::int64_t leading_word = 0;
    yvo::base_time_type base_time = 0;
    offsets_type timestamps;
    values_type values;
    // Owns the bytes of a slice column's values; unused by the others.
    yvo::memory_arena arena;

    column() = default;
    // Slices get their bytes copied into the column's own arena.
    explicit column(const yvo::timeseries<T> & series);
    explicit column(yvo::timeseries<T> && series) noexcept;
    column(const column & other);
    column(column &&) noexcept = default;
    column & operator=(column &&) noexcept = default;

    // The time of the point at a position, from the base time (ms) and the
    // offset (ns): canonical, floored before 1970.
    yvo::timespec timestamp_at(std::size_t position) const noexcept;

    std::uint64_t count(iterator from, iterator to, bool skip_nulls) const noexcept;

    yvo::data_point<T> min(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(!std::is_same_v<T, yvo::slice>);
    yvo::data_point<T> max(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(!std::is_same_v<T, yvo::slice>);
    yvo::data_point<T> abs_min(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(!std::is_same_v<T, yvo::slice>);
    yvo::data_point<T> abs_max(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(!std::is_same_v<T, yvo::slice>);
    aggregation::minmax_result<yvo::data_point<T>> minmax(iterator from, iterator to,
                                                          bool skip_nulls) const noexcept
        requires(!std::is_same_v<T, yvo::slice>);

    aggregation::moments<2> variance(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::moments<3> skewness(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::moments<4> kurtosis(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);

    aggregation::accumulation_result<T> sum(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::accumulation_result<T> sum_of_squares(iterator from, iterator to,
                                                       bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::accumulation_result<T> product(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::accumulation_result<T> sum_of_abs(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::accumulation_result<double> sum_of_reciprocals(iterator from, iterator to,
                                                                bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::product_result split_product(iterator from, iterator to, bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);

    aggregation::sum_of_abs_changes_result<T> sum_of_abs_changes(iterator from, iterator to,
                                                                 bool skip_nulls) const noexcept
        requires(std::is_arithmetic_v<T>);
    aggregation::adjacent_count_result<T> adjacent_count(iterator from, iterator to,
                                                         bool skip_nulls) const noexcept;

    // Sketches of the range (double and int64 columns).
    yvo::tdigest tdigest(iterator from, iterator to, bool skip_nulls) const requires(std::is_arithmetic_v<T>);
    // Lets std::bad_alloc pass.
    yvo::qdigest<T> qdigest(iterator from, iterator to, bool skip_nulls) const
        requires(std::is_arithmetic_v<T>);

  private:
    std::size_t index_of(iterator position) const noexcept
    {
        return static_cast<std::size_t>(position - timestamps.begin());
    }
    const T * value_at(iterator position) const noexcept { return values.data() + index_of(position); }

    // Starts a record of changes at the first non-null value from position
    // i (moved there); false, with first and last null, when there is none.
    template <typename Record>
    bool start_changes(Record & result, std::size_t & i, std::size_t end) const noexcept
    {
        result.first = null_value();
        result.last = null_value();
        while (i < end && is_null_value(values[i]))
            ++i;
        if (i == end) return false;
        result.count = 1;
        result.first = values[i];
        result.first_timestamp = timestamp_at(i);
        return true;
    }
    static T null_value() noexcept;
    static bool is_null_value(const T & value) noexcept;
};

// Logs, once, that the vector kernels are in use.
void log_aggregation_optimization_level();

} // namespace yvo::kernel
