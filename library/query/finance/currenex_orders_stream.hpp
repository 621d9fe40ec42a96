#pragma once

// The Currenex events of a replay: the timestamps of every event of the
// query range (the timeline), a cursor in it, and the event rows loaded one
// window (at least an hour) at a time, read through a row cursor.

#include "query/finance/currenex_orders_fetcher.hpp"
#include "query/finance/market_data.hpp"

#include <vector>

namespace yvo::finance::currenex {

class orders_stream
{
  public:
    orders_stream(const currenex_orders_fetcher & fetcher, extra_column extra,
                  const time::interval & query_range, order_columns empty_columns)
        : fetcher_{&fetcher}, extra_{extra}, query_range_{query_range}, columns_{std::move(empty_columns)}
    {
    }

    // Installs the ascending event times, cut before the first one not
    // earlier than `end`.
    void set_timeline(std::vector<yvo::timespec> times, yvo::timespec end);

    time_spec trim_timeline(const time_spec & timeline) const;
    yvo::timespec update_snapshot_time(const time_spec & timeline, yvo::timespec t, std::size_t n) const;

    // Passes the events up to t, loads what they need, and returns the time
    // of the first event after t (the last one + 1 ns when none is left).
    // A failed load throws its code.
    yvo::timespec advance(yvo::timespec t);
    yvo_error_t update(const time::interval & range);
    yvo_error_t update_iterator(const time::interval & range);

    bool at_end() const noexcept { return cursor_ == timeline_.size(); }
    const time::interval & loaded_range() const noexcept { return loaded_range_; }
    const std::vector<yvo::timespec> & timeline() const noexcept { return timeline_; }
    std::size_t cursor() const noexcept { return cursor_; }

    // The row cursor over the loaded rows.
    bool has_row() const noexcept { return row_ < row_end_; }
    void next_row() noexcept { ++row_; }
    yvo::timespec row_time() const { return column<yvo::timespec>(column_index::timestamp)[row_]; }
    std::int64_t row_order_id() const { return column<std::int64_t>(column_index::order_id)[row_]; }
    double row_price() const { return column<double>(column_index::price)[row_]; }
    double row_amount() const { return column<double>(column_index::amount)[row_]; }
    yvo::slice row_event() const { return column<yvo::slice>(column_index::event)[row_]; }
    yvo::slice row_side() const { return column<yvo::slice>(column_index::side)[row_]; }
    yvo::slice row_account() const { return column<yvo::slice>(column_index::account_id)[row_]; }
    bool has_account_id() const noexcept { return has_extra_; }

  private:
    template <typename T> const column_vector<T> & column(column_index at) const
    {
        return std::get<column_vector<T>>(columns_[static_cast<std::size_t>(at)]);
    }

    const currenex_orders_fetcher * fetcher_;
    extra_column extra_;
    time::interval query_range_;
    order_columns columns_;
    time::interval loaded_range_{};
    std::size_t row_ = 0;
    std::size_t row_end_ = 0;
    bool has_extra_ = false;
    std::size_t cursor_ = 0;
    std::vector<yvo::timespec> timeline_;
};

} // namespace yvo::finance::currenex
