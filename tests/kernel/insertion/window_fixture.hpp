#pragma once

// Builders shared by the window insertion tests: a source table with a
// time-less int64 key column (1), a double value column (2), a blob column
// (3) and a timestamp column (4); inserted columns of given rows; and the
// updated buckets of a window object's output columns.

#include "kernel/insertion/table_insert.hpp"
#include "kernel/objects/updated_bucket.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace yvo::kernel::test {

constexpr std::int64_t second = 1'000'000'000;

inline window_info table_info()
{
    window_info info;
    info.columns.emplace(ts_column_index{1}, window_info::column{"k", 2});
    info.columns.emplace(ts_column_index{2}, window_info::column{"v", 0});
    return info;
}

inline void aggregate(window_info & info, ts_column_index output, aggregation_type type,
                      ts_column_index source, std::uint8_t result_type)
{
    info.aggregations.emplace(
        output, window_info::aggregation{static_cast<std::uint8_t>(type), source, "out", result_type});
}

template <typename T>
column<T> column_of(const std::vector<std::int64_t> & times_ns, const std::vector<T> & values)
{
    column<T> c;
    for (const auto t : times_ns)
        c.timestamps.push_back(std::chrono::nanoseconds{t});
    c.values.assign(values.begin(), values.end());
    return c;
}

// Rows of the key and value columns at the given times (nanoseconds).
inline inserted_columns rows(const std::vector<std::int64_t> & times_ns,
                             const std::vector<std::int64_t> & keys, const std::vector<double> & values)
{
    inserted_columns columns;
    columns.columns.emplace(ts_column_index{1}, column_of<std::int64_t>(times_ns, keys));
    columns.columns.emplace(ts_column_index{2}, column_of<double>(times_ns, values));
    return columns;
}

inline updated_buckets buckets_for(const window_object & object)
{
    updated_buckets buckets;
    for (const auto & [index, aggregation] : object.info.aggregations) {
        updated_bucket bucket;
        switch (aggregation.column_type) {
        case 0:
            bucket.payload = timeseries_payload<double>{};
            break;
        case 2:
        case 5:
            bucket.payload = timeseries_payload<std::int64_t>{};
            break;
        case 3:
            bucket.payload = timeseries_payload<yvo::timespec>{};
            break;
        default:
            bucket.payload = timeseries_payload<yvo::slice>{};
            break;
        }
        buckets.emplace(index, std::move(bucket));
    }
    return buckets;
}

template <typename T>
const timeseries_payload<T> & bucket_of(const updated_buckets & buckets, ts_column_index i)
{
    return std::get<timeseries_payload<T>>(buckets.at(i).payload);
}

template <typename T> const timeseries_payload<T> & open_of(const window_object & object, ts_column_index i)
{
    return std::get<timeseries_payload<T>>(object.open_columns.at(i));
}

template <typename Payload> std::vector<std::int64_t> times_of(const Payload & p)
{
    std::vector<std::int64_t> out;
    for (const auto t : p.time_offsets)
        out.push_back(t.count());
    return out;
}

template <typename Payload> auto values_of(const Payload & p)
{
    return std::vector<typename decltype(p.values)::value_type>(p.values.begin(), p.values.end());
}

} // namespace yvo::kernel::test
