#include "query_results/columns/time_weighted_preparation.hpp"

#include "query_results/columns/column_building.hpp"
#include "records/aggregation/null_values.hpp"
#include "time/gregorian_iterator.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace yvo::aggregation {
namespace {

using time_storage = yvo::detail::result_column_storage<yvo::timespec>;
using time_array_storage = yvo::detail::result_column_storage<query::result_array<yvo_timespec_t>>;

// The whole-time interval: from the epoch to 5000-01-01.
constexpr yvo::time::interval whole_time{{0, 0}, {95617584000, 0}};

template <typename T> T range_null()
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return query::null_int64;
    else if constexpr (std::is_same_v<T, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return yvo::timespec::null();
    else if constexpr (std::is_same_v<T, shared_buffer>)
        return query::make_empty_text();
    else
        return T{};
}

template <typename E> E element_null() noexcept
{
    if constexpr (std::is_same_v<E, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<E, std::int64_t>)
        return query::null_int64;
    else if constexpr (std::is_same_v<E, yvo_timespec_t>)
        return {query::null_int64, query::null_int64};
    else
        return E{};
}

bool is_element_null(double v) noexcept
{
    return std::isnan(v);
}
bool is_element_null(std::int64_t v) noexcept
{
    return v == query::null_int64;
}
bool is_element_null(const yvo_timespec_t & v) noexcept
{
    return v.tv_sec == query::null_int64 && v.tv_nsec == query::null_int64;
}
bool is_element_null(const yvo_string_t & v) noexcept
{
    return v.data == nullptr || v.length == 0;
}
bool is_element_null(const yvo_blob_t & v) noexcept
{
    return v.content == nullptr || v.content_length == 0;
}

template <typename T> bool is_range_null(const T & v) noexcept
{
    if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
        return is_element_null(v);
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return v.is_null();
    else
        return !v || v->empty();
}

// The value in force at the end: the last one known, which a NULL after it
// does not end; the last point's own value when none is known.
template <typename Values> const typename Values::value_type & last_known(const Values & values)
{
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (!is_range_null(*it)) return *it;
    return values.back();
}

template <typename S> void cover_range(S & values, time_storage & times, const yvo::time::interval & range)
{
    using T = typename S::value_type;
    values.make_room(2);
    times.make_room(2);
    const T last = last_known(values.values);
    values.timestamps.insert(values.timestamps.begin(), range.begin);
    values.values.insert(values.values.begin(), range_null<T>());
    values.push_back(range.end, last);
    times.timestamps.insert(times.timestamps.begin(), range.begin);
    times.values.insert(times.values.begin(), range.begin);
    times.push_back(range.end, range.end);
}

template <typename E> E last_known_element(const std::vector<E> & a, const E & otherwise)
{
    for (auto it = a.rbegin(); it != a.rend(); ++it)
        if (!is_element_null(*it)) return *it;
    return otherwise;
}

// The group at `begin` and `end` in time: its values between the one in
// force at `begin` and its last known value, held to `end`.
template <typename E>
void bracket_group(query::result_array<E> & a, query::result_array<yvo_timespec_t> & t, const E & carried,
                   const E & last, const yvo::timespec & begin, const yvo::timespec & end)
{
    auto new_values = std::make_shared<std::vector<E>>();
    new_values->reserve(a->size() + 2);
    new_values->push_back(carried);
    new_values->insert(new_values->end(), a->begin(), a->end());
    new_values->push_back(last);
    auto new_times = std::make_shared<std::vector<yvo_timespec_t>>();
    new_times->reserve(t->size() + 2);
    new_times->push_back({begin.tv_sec, begin.tv_nsec});
    new_times->insert(new_times->end(), t->begin(), t->end());
    new_times->push_back({end.tv_sec, end.tv_nsec});
    a = std::move(new_values);
    t = std::move(new_times);
}

bool usable_group(const auto & a, const auto & t) noexcept
{
    return a && !a->empty() && t && !t->empty();
}

template <typename E>
void rebuild_buckets(yvo::detail::result_column_storage<query::result_array<E>> & values,
                     time_array_storage & times, const yvo::time::duration & width,
                     std::span<const std::size_t> keys)
{
    // The value carried to the next bucket of each key.
    std::vector<E> carried;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto & a = values.values[i];
        auto & t = times.values[i];
        if (!usable_group(a, t)) continue;
        const std::size_t key = i < keys.size() ? keys[i] : 0;
        if (key >= carried.size()) carried.resize(key + 1, element_null<E>());
        const E last = last_known_element(*a, carried[key]);
        const yvo::timespec start = values.timestamps[i];
        bracket_group(a, t, carried[key], last, start, yvo::time::operator+(start, width));
        carried[key] = last;
    }
}

// Groups of a key alone: each covers the range, as the rows of its key
// alone would in range mode.
template <typename E>
void cover_groups(yvo::detail::result_column_storage<query::result_array<E>> & values,
                  time_array_storage & times, const yvo::time::interval & range)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto & a = values.values[i];
        auto & t = times.values[i];
        if (!usable_group(a, t)) continue;
        const E none = element_null<E>();
        bracket_group(a, t, none, last_known_element(*a, none), range.begin, range.end);
    }
}

bool is_whole_time(const std::vector<yvo::time::interval> & ranges) noexcept
{
    return ranges.size() == 1 && ranges.front().begin == whole_time.begin &&
           ranges.front().end == whole_time.end;
}

template <typename T> constexpr bool is_array = false;
template <typename E> constexpr bool is_array<query::result_array<E>> = true;

} // namespace

bool asof_time_weighted_results(query::result_column_storage_variant & values,
                                query::result_column_storage_variant & times,
                                const std::vector<yvo::time::interval> & ranges,
                                const yvo::time::duration & width, std::span<const std::size_t> keys)
{
    const std::size_t n = std::visit([](const auto & s) { return s.size(); }, values);
    const std::size_t m = std::visit([](const auto & s) { return s.size(); }, times);
    if (n != m || ranges.empty()) return false;
    return std::visit(
        [&](auto & v) -> bool {
            using T = typename std::remove_cvref_t<decltype(v)>::value_type;
            if constexpr (is_array<T>) {
                if (auto * t = std::get_if<time_array_storage>(&times)) {
                    if (!width.is_zero())
                        rebuild_buckets(v, *t, width, keys);
                    else if (!is_whole_time(ranges))
                        cover_groups(v, *t, yvo::time::interval{ranges.front().begin, ranges.back().end});
                    return true;
                }
            }
            auto * t = std::get_if<time_storage>(&times);
            if (t == nullptr) return false;
            if (is_whole_time(ranges)) return true;
            if (n == 0) return true;
            cover_range(v, *t, yvo::time::interval{ranges.front().begin, ranges.back().end});
            return true;
        },
        values);
}

} // namespace yvo::aggregation
