#pragma once

// The reader of an ORDERBOOK statement's order events: it analyses the
// sub-query, then reads its tables through a market source, as typed columns.

#include "query/finance/market_source.hpp"
#include "query/finance/order_columns.hpp"
#include "query/finance/turbo.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace yvo::finance {

class orders_fetcher : public turbo
{
  public:
    explicit orders_fetcher(market_source & source) noexcept : source_{&source} {}

    // Refuses a sub-query that cannot feed a book (logged, 0xC2000042);
    // otherwise opens the reads.
    yvo_error_t prepare(const query::ast::parsed_select & select);

    // The column names of every table, with "$timestamp".
    std::pair<yvo_error_t, std::set<std::string>> columns() const;

    // The span from the first to the last point of `column` over every
    // table inside `range`. A table without points there adds nothing; no
    // table with points gives code 0 and an empty interval.
    std::pair<yvo_error_t, time::interval> data_range(const time::interval & range,
                                                      std::string_view column) const;
    std::pair<yvo_error_t, time::interval>
    data_range(const yvo::alias<> & table, const time::interval & range, std::string_view column) const;

    // The select of the one table, its columns mapped through the sub-query's
    // names.
    yvo_error_t prepare_select(const position_map & mapping);
    yvo_error_t select(const time::interval & range, order_columns & out) const;
    yvo_error_t select_ts(const time::interval & range, std::vector<yvo::timespec> & out) const;

    // The select of one of several tables, by the table's own column names,
    // under the sub-query's WHERE: each table keeps its own.
    yvo_error_t prepare_table_select(const yvo::alias<> & table, const client::requested_columns & columns);
    yvo_error_t select(const yvo::alias<> & table, const time::interval & range, order_columns & out) const;
    yvo_error_t select_ts(const yvo::alias<> & table, const time::interval & range,
                          std::vector<yvo::timespec> & out) const;

    // Whether the sub-query's WHERE selects fewer rows than the tables hold
    // (its condition is other than TRUE).
    bool filters_rows() const noexcept;

    // One column of a table's read: its name and position in the set, and
    // the kind of its points.
    struct column_read
    {
        column_info column;
        point_kind kind;
    };

    // The columns of `table` inside `range`, each read by a request of its
    // own into its position of `out`, `times` given the rows' timestamps.
    // The rows are whole (client/readers/torn_column_reads.hpp): a write
    // without a transaction that lands between two columns' reads makes the
    // table read again, and one that meets every attempt fails the read
    // with yvo_e_conflict (thrown, naming the table). When the first column
    // holds no point in the range the others are not read and `times`
    // stays empty. Columns whose rows differ alike in two reads in a row
    // make no rows: 0xE3000002, logged.
    yvo_error_t read_table_columns(const yvo::alias<> & table, std::span<const column_read> reads,
                                   const time::interval & range, order_columns & out,
                                   column_vector<yvo::timespec> & times, bool as_views) const;

    market_source & source() const noexcept { return *source_; }

    // The order events the reads above took: each read's once, however many
    // of a table's columns it reads (the first column read of a table gives
    // the count), and again when a later read takes them again (a table
    // read again beside a write included).
    std::uint64_t events_read() const noexcept { return events_read_; }

  private:
    // One typed column read into its position of `out`, its points' times
    // into `column_times`.
    yvo_error_t read_into(const yvo::alias<> & table, const column_read & read, const time::interval & range,
                          order_columns & out, column_vector<yvo::timespec> & column_times,
                          bool as_views) const;

    bool prepared(const yvo::alias<> & table) const noexcept { return prepared_tables_.contains(table.name); }

    market_source * source_;
    // The tables whose select is prepared.
    std::set<std::string> prepared_tables_;
    // Counted by the const reads: what they took, not what the fetcher is.
    mutable std::uint64_t events_read_ = 0;
};

} // namespace yvo::finance
