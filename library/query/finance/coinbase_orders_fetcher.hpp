#pragma once

// The Coinbase order events of a product's tables: one range read per stored
// column, the side taken from the table's name, each table ordered by
// sequence and the tables merged into one sequence-ordered set. A sub-query
// whose WHERE filters the rows is read through a select of each table under
// that WHERE instead, so that the events are the rows it selects.

#include "query/finance/coinbase_snapshot_record.hpp"
#include "query/finance/orders_fetcher.hpp"

namespace yvo::finance::coinbase {

struct fetch_result
{
    yvo_error_t error = yvo_e_ok;
    order_columns columns;
    // One a table: its events from the time `fetch` was given on.
    std::vector<event_tally> tallies{};
};

// Merges, in place, the two sequence-ordered runs that meet at row `n`.
void merge_sorted(order_columns & columns, std::size_t n);

class coinbase_orders_fetcher : public orders_fetcher
{
  public:
    using orders_fetcher::orders_fetcher;

    // With a WHERE that filters, also prepares the select of every table.
    yvo_error_t prepare(const query::ast::parsed_select & select);

    // The span of the events inside `range` (of those the WHERE selects).
    std::pair<yvo_error_t, time::interval> data_range(const time::interval & range) const;

    // Every table's events inside `range`, ordered by sequence (an earlier
    // table first on equal sequences); no column at all when none had a row.
    // Each table's events at or after `tallied_from` are tallied.
    fetch_result fetch(const time::interval & range) const;
    fetch_result fetch(const time::interval & range, yvo::timespec tallied_from) const;
    fetch_result fetch_columns(const yvo::alias<> & table, const time::interval & range) const;

  private:
    fetch_result read_columns(const yvo::alias<> & table, const time::interval & range) const;
    fetch_result select_columns(const yvo::alias<> & table, const time::interval & range) const;
    std::pair<yvo_error_t, time::interval> selected_range(const time::interval & range) const;
};

} // namespace yvo::finance::coinbase
