#include "query/finance/currenex_orders_stream.hpp"

#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <algorithm>

namespace yvo::finance::currenex {

namespace {

constexpr __int128 window_nanoseconds = static_cast<__int128>(3'600) * 1'000'000'000;

} // namespace

void orders_stream::set_timeline(std::vector<yvo::timespec> times, yvo::timespec end)
{
    times.erase(std::lower_bound(times.begin(), times.end(), end), times.end());
    _timeline = std::move(times);
    _cursor = 0;
}

time_spec orders_stream::trim_timeline(const time_spec & timeline) const
{
    if (_timeline.empty()) return query::grouped_time_interval{};
    const yvo::timespec first = _timeline.front();
    if (const auto * points = std::get_if<std::vector<yvo::timespec>>(&timeline))
        return std::vector<yvo::timespec>(std::lower_bound(points->begin(), points->end(), first), points->end());
    query::grouped_time_interval range = std::get<query::grouped_time_interval>(timeline);
    const std::int64_t step = step_nanoseconds(range.step);
    if (step > 0 && range.begin < first) {
        const __int128 distance = to_nanoseconds(first) - to_nanoseconds(range.begin);
        range.begin = add_nanoseconds(range.begin, static_cast<__int128>(step) * ((distance + step - 1) / step));
    }
    return range;
}

yvo::timespec orders_stream::update_snapshot_time(const time_spec & timeline, yvo::timespec t, std::size_t n) const
{
    if (at_end()) return {0, 0};
    if (const auto * points = std::get_if<std::vector<yvo::timespec>>(&timeline))
        return n < points->size() ? (*points)[n] : yvo::timespec{0, 0};
    const std::int64_t step = step_nanoseconds(std::get<query::grouped_time_interval>(timeline).step);
    if (step == 0) return _timeline[_cursor];
    return add_nanoseconds(t, step);
}

yvo::timespec orders_stream::advance(yvo::timespec t)
{
    if (at_end()) return t;
    const yvo::timespec from = _timeline[_cursor];
    _cursor = static_cast<std::size_t>(
        std::upper_bound(_timeline.begin() + static_cast<std::ptrdiff_t>(_cursor), _timeline.end(), t) -
        _timeline.begin());
    const yvo::timespec last_end = one_ns_after(_timeline.back());
    const yvo::timespec next = at_end() ? last_end : _timeline[_cursor];
    if (_loaded_range.begin <= next && next < _loaded_range.end) return next;
    const yvo::timespec window = std::min(std::max(add_nanoseconds(from, window_nanoseconds), next), last_end);
    if (const yvo_error_t code = update({from, window}); client::is_failure(code)) throw code;
    return next;
}

yvo_error_t orders_stream::update(const time::interval & range)
{
    if (!_columns.empty() && results_rows_count(_columns) != 0 && _loaded_range.begin <= range.begin &&
        range.end <= _loaded_range.end)
        return yvo_e_ok;
    if (range.empty()) {
        _loaded_range = {range.begin, range.begin};
        return yvo_e_ok;
    }
    order_columns loaded = _fetcher->make_empty_results(_extra);
    if (const yvo_error_t code = _fetcher->select(range, loaded); client::is_failure(code)) {
        log::emit(log::level::error, "failed to fetch data for interval {}: {}", describe_interval(range),
                  client::error_string(code));
        return code;
    }
    _columns = std::move(loaded);
    return update_iterator(range);
}

yvo_error_t orders_stream::update_iterator(const time::interval & range)
{
    if (_columns.size() != 6 && _columns.size() != 7) {
        log::emit(log::level::error, "invalid number of columns in the Currenex ORDERBOOK query results: {}",
                  _columns.size());
        return yvo_e_element_not_found;
    }
    _loaded_range = range;
    _has_extra = _columns.size() == 7;
    _row = 0;
    // An empty load leaves the cursor at a valid end: nothing to apply.
    _row_end = results_rows_count(_columns);
    if (range.empty() || _row_end == 0) return yvo_e_ok;
    const auto & times = column<yvo::timespec>(column_index::timestamp);
    _loaded_range = {times.front(), one_ns_after(times.back())};
    return yvo_e_ok;
}

} // namespace yvo::finance::currenex
