#include "query_results/columns/column_transformations.hpp"

#include "query_results/columns/transformation_values.hpp"
#include "time/civil.hpp"

#include <tbb/scalable_allocator.h>

#include <deque>
#include <utility>

namespace yvo::query {

namespace {

namespace tv = transformation;

template <typename T> using duration_storage = yvo::detail::result_column_storage<T>;

// A month is a twelfth of 365.2425 days; no calendar is consulted.
constexpr std::int64_t seconds_per_month = 2629746;
using yvo::time::seconds_per_day;

// The calendar and the time part are judged apart: each must be positive or
// absent, and together they must not be zero.
bool acceptable_duration(const time::duration & d) noexcept
{
    if (d.has_date_part()) {
        const __int128 calendar = (static_cast<__int128>(d.years) * 12 + d.months) * seconds_per_month +
                                  static_cast<__int128>(d.days) * seconds_per_day;
        if (calendar < 0) return false;
        return (d.seconds != 0 ? d.seconds : d.nanoseconds) >= 0;
    }
    if (d.seconds != 0) return d.seconds > 0;
    return d.nanoseconds > 0;
}

// The duration as a fixed length of time; the seconds wrap as 64-bit
// integers rather than overflow.
yvo::timespec span_of(const time::duration & d) noexcept
{
    const auto months = static_cast<std::uint64_t>(d.years) * 12u + static_cast<std::uint64_t>(d.months);
    const std::uint64_t seconds =
        months * static_cast<std::uint64_t>(seconds_per_month) +
        static_cast<std::uint64_t>(d.days) * static_cast<std::uint64_t>(seconds_per_day) +
        static_cast<std::uint64_t>(d.seconds);
    return {static_cast<std::int64_t>(seconds), d.nanoseconds};
}

// Whether an entry at `t` has left the window of the row at `now`: its time
// plus the span is not after the row's.
bool has_left(const yvo::timespec & t, const yvo::timespec & span, const yvo::timespec & now) noexcept
{
    yvo::timespec end = t;
    end += span;
    return end <= now;
}

template <typename T>
void average_or_sum_over(duration_storage<T> & s, const yvo::timespec & span, bool average)
{
    auto & v = s.values;
    const auto & times = s.timestamps;
    const std::size_t rows = times.size();
    const std::size_t f = tv::first_non_null(v);
    if (f >= rows) return;
    using entry = std::pair<yvo::timespec, T>;
    std::deque<entry, tbb::scalable_allocator<entry>> window;
    window.emplace_back(times[f], v[f]);
    T sum = v[f];
    for (std::size_t i = f + 1; i < rows; ++i) {
        const yvo::timespec now = times[i];
        const T x = v[i];
        while (!window.empty() && has_left(window.front().first, span, now)) {
            sum = tv::subtract(sum, window.front().second);
            window.pop_front();
        }
        if (!tv::is_null(x)) {
            window.emplace_back(now, x);
            sum = tv::add(sum, x);
        }
        if (!window.empty()) v[i] = average ? tv::mean_of(sum, window.size()) : sum;
    }
}

template <bool Max, typename T> void extremum_over(duration_storage<T> & s, const yvo::timespec & span)
{
    auto & v = s.values;
    const auto & times = s.timestamps;
    const std::size_t rows = times.size();
    const std::size_t f = tv::first_non_null(v);
    if (f >= rows) return;
    // Every row enters, nulls included, so that a rescan sees the window.
    std::deque<std::pair<yvo::timespec, T>> window;
    window.emplace_back(times[f], v[f]);
    T e = v[f];
    yvo::timespec te = times[f];
    for (std::size_t i = f + 1; i < rows; ++i) {
        const yvo::timespec now = times[i];
        const T x = v[i];
        while (!window.empty() && has_left(window.front().first, span, now))
            window.pop_front();
        window.emplace_back(now, x);
        if (!tv::is_null(x) && (tv::is_null(e) || tv::beats<Max>(x, e))) {
            e = x;
            te = now;
        } else if (has_left(te, span, now)) {
            // Newest to oldest, so that among equal values the newest stays;
            // nothing older than the new extreme can become one again before
            // it leaves, so those entries go.
            std::size_t chosen = window.size() - 1;
            for (std::size_t k = chosen; k-- > 0;) {
                const T older = window[k].second;
                if (!tv::is_null(older) &&
                    (tv::is_null(window[chosen].second) || tv::beats<Max>(older, window[chosen].second)))
                    chosen = k;
            }
            e = window[chosen].second;
            te = window[chosen].first;
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(chosen));
        }
        v[i] = e;
    }
}

template <typename T>
yvo_error_t transform_per_duration(duration_storage<T> & s, transformation_type type,
                                   const time::duration & d)
{
    if (!acceptable_duration(d)) return yvo_e_invalid_argument;
    if (s.timestamps.empty()) return yvo_e_ok;
    const yvo::timespec span = span_of(d);
    switch (type) {
    case transformation_type::moving_average:
        average_or_sum_over(s, span, true);
        return yvo_e_ok;
    case transformation_type::moving_sum:
        average_or_sum_over(s, span, false);
        return yvo_e_ok;
    case transformation_type::moving_min:
        extremum_over<false>(s, span);
        return yvo_e_ok;
    case transformation_type::moving_max:
        extremum_over<true>(s, span);
        return yvo_e_ok;
    default:
        return yvo_e_internal_local;
    }
}

} // namespace

yvo_error_t do_transform_per_duration(yvo::detail::result_column_storage<double> & storage,
                                      transformation_type type, const time::duration & duration)
{
    return transform_per_duration(storage, type, duration);
}

yvo_error_t do_transform_per_duration(yvo::detail::result_column_storage<std::int64_t> & storage,
                                      transformation_type type, const time::duration & duration)
{
    return transform_per_duration(storage, type, duration);
}

} // namespace yvo::query
