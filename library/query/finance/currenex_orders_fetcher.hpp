#pragma once

// The Currenex order events of one table: the sub-query checked against the
// Currenex columns, the optional account column, and the rows of an interval
// through the prepared select, in time order.

#include "query/finance/orders_fetcher.hpp"

#include <set>
#include <string>

namespace yvo::finance::currenex {

enum class extra_column : std::uint8_t
{
    none = 0,
    account_id = 1,
};

enum class column_index : std::size_t
{
    timestamp = 0,
    order_id = 1,
    price = 2,
    amount = 3,
    event = 4,
    side = 5,
    account_id = 6,
};

inline constexpr std::array<std::string_view, 5> required_query_columns{"order_id", "price", "amount",
                                                                        "event", "side"};

// Rows ordered by timestamp (6 or 7 columns, or 2: timestamps and ids); any
// other width, other kinds or columns of unequal length: 0xE3000002, nothing
// moved.
yvo_error_t sort_by_timestamp(order_columns & columns);
// The runs [0, n) and [n, end) merged stably by timestamp.
yvo_error_t merge_sorted(order_columns & columns, std::size_t n);

class currenex_orders_fetcher
{
  public:
    explicit currenex_orders_fetcher(market_source & source) : fetcher_{source} {}

    yvo_error_t prepare(const query::ast::parsed_select & select) { return fetcher_.prepare(select); }

    std::pair<yvo_error_t, std::set<std::string>> validated_columns() const;
    extra_column has_extra_column(const std::set<std::string> & columns) const;
    turbo::position_map make_mapping(extra_column extra) const;
    yvo_error_t prepare_select(extra_column extra) { return fetcher_.prepare_select(make_mapping(extra)); }

    order_columns make_empty_results(extra_column extra) const;
    yvo_error_t select(const time::interval & range, order_columns & out) const;
    std::pair<yvo_error_t, std::vector<yvo::timespec>> fetch_timestamps(const time::interval & range) const;
    std::pair<yvo_error_t, time::interval> data_range(const time::interval & range) const;

    // The rows of every table read column by column (no WHERE), merged by time.
    std::pair<yvo_error_t, order_columns> fetch(const time::interval & range, extra_column extra) const;
    std::pair<yvo_error_t, order_columns>
    fetch_columns(const yvo::alias<> & table, const time::interval & range, extra_column extra) const;

    const std::vector<yvo::alias<>> & tables() const noexcept { return fetcher_.tables(); }
    std::uint64_t events_read() const noexcept { return fetcher_.events_read(); }

  private:
    orders_fetcher fetcher_;
};

} // namespace yvo::finance::currenex
