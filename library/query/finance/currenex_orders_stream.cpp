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
    timeline_ = std::move(times);
    cursor_ = 0;
}

time_spec orders_stream::trim_timeline(const time_spec & timeline) const
{
    if (timeline_.empty()) return query::grouped_time_interval{};
    const yvo::timespec first = timeline_.front();
    if (const auto * points = std::get_if<std::vector<yvo::timespec>>(&timeline))
        return std::vector<yvo::timespec>(std::lower_bound(points->begin(), points->end(), first),
                                          points->end());
    query::grouped_time_interval range = std::get<query::grouped_time_interval>(timeline);
    const std::int64_t step = step_nanoseconds(range.step);
    if (step > 0 && range.begin < first) {
        const __int128 distance = to_nanoseconds(first) - to_nanoseconds(range.begin);
        range.begin =
            add_nanoseconds(range.begin, static_cast<__int128>(step) * ((distance + step - 1) / step));
    }
    return range;
}

yvo::timespec orders_stream::update_snapshot_time(const time_spec & timeline, yvo::timespec t,
                                                  std::size_t n) const
{
    if (at_end()) return {0, 0};
    if (const auto * points = std::get_if<std::vector<yvo::timespec>>(&timeline))
        return n < points->size() ? (*points)[n] : yvo::timespec{0, 0};
    const std::int64_t step = step_nanoseconds(std::get<query::grouped_time_interval>(timeline).step);
    if (step == 0) return timeline_[cursor_];
    return add_nanoseconds(t, step);
}

yvo::timespec orders_stream::advance(yvo::timespec t)
{
    if (at_end()) return t;
    const yvo::timespec from = timeline_[cursor_];
    cursor_ = static_cast<std::size_t>(
        std::upper_bound(timeline_.begin() + static_cast<std::ptrdiff_t>(cursor_), timeline_.end(), t) -
        timeline_.begin());
    const yvo::timespec last_end = one_ns_after(timeline_.back());
    const yvo::timespec next = at_end() ? last_end : timeline_[cursor_];
    if (loaded_range_.begin <= next && next < loaded_range_.end) return next;
    const yvo::timespec window =
        std::min(std::max(add_nanoseconds(from, window_nanoseconds), next), last_end);
    if (const yvo_error_t code = update({from, window}); client::is_failure(code)) throw code;
    return next;
}

yvo_error_t orders_stream::update(const time::interval & range)
{
    if (!columns_.empty() && results_rows_count(columns_) != 0 && loaded_range_.begin <= range.begin &&
        range.end <= loaded_range_.end)
        return yvo_e_ok;
    if (range.empty()) {
        loaded_range_ = {range.begin, range.begin};
        return yvo_e_ok;
    }
    order_columns loaded = fetcher_->make_empty_results(extra_);
    if (const yvo_error_t code = fetcher_->select(range, loaded); client::is_failure(code)) {
        log::emit(log::level::error, "failed to fetch data for interval {}: {}", describe_interval(range),
                  client::error_string(code));
        return code;
    }
    columns_ = std::move(loaded);
    return update_iterator(range);
}

yvo_error_t orders_stream::update_iterator(const time::interval & range)
{
    if (columns_.size() != 6 && columns_.size() != 7) {
        log::emit(log::level::error, "invalid number of columns in the Currenex ORDERBOOK query results: {}",
                  columns_.size());
        return yvo_e_element_not_found;
    }
    loaded_range_ = range;
    has_extra_ = columns_.size() == 7;
    row_ = 0;
    // An empty load leaves the cursor at a valid end: nothing to apply.
    row_end_ = results_rows_count(columns_);
    if (range.empty() || row_end_ == 0) return yvo_e_ok;
    const auto & times = column<yvo::timespec>(column_index::timestamp);
    loaded_range_ = {times.front(), one_ns_after(times.back())};
    return yvo_e_ok;
}

} // namespace yvo::finance::currenex
