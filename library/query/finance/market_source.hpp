#pragma once

// What the order-book replays read from, and write to, the cluster: column
// range reads, first/last extents and sums, column lists, a prepared select,
// and the blob entries of snapshots. The replays and fetchers see only this, so that
// they run over a cluster or over data a test hands them.

#include "client/readers/select_context.hpp"
#include "client/tables/ts_ranges.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "query/finance/order_columns.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/entries/alias.hpp"
#include "time/interval.hpp"
#include "util/shared_buffer.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::client {
class node_client_base;
}

namespace yvo::finance {

// How a column is read: its points' kind.
enum class point_kind
{
    int64,
    float64,
    text,
    symbol,
};

// The points of one read: int64 points, double points, or the byte values of
// text and symbol points.
using column_points = std::variant<client::range_points<double>, client::range_points<std::int64_t>,
                                   client::range_points<shared_buffer>>;

// The storage a read of `kind` must come back in.
std::size_t expected_storage(point_kind kind) noexcept;
// The name of the point record of a kind, for messages.
std::string_view point_record_name(point_kind kind) noexcept;

class market_source
{
  public:
    virtual ~market_source() = default;

    // A snapshot of the ring that every later table read goes through.
    virtual yvo_error_t open() = 0;

    virtual yvo_error_t read_column(const yvo::alias<> & table, std::string_view column, point_kind kind,
                                    const time::interval & range, column_points & out) = 0;

    // [first, last] timestamp of the column's points inside `range`; empty
    // when the column has none there.
    virtual yvo_error_t column_extent(const yvo::alias<> & table, std::string_view column,
                                      const time::interval & range, std::optional<time::interval> & out) = 0;

    virtual yvo_error_t list_columns(const yvo::alias<> & table, std::vector<std::string> & out) = 0;

    // The values of an int64 column inside `range` that are not NULL: how
    // many, and their sum in two's complement.
    virtual yvo_error_t int64_sum(const yvo::alias<> & table, std::string_view column,
                                  const time::interval & range, std::uint64_t & count,
                                  std::uint64_t & sum) = 0;

    // Each of `types` over each piece of `range` that one of the table's
    // shards holds (shard_pieces.hpp, `most_pieces` at most), as the nodes
    // compute them: piece by piece, the types in order within a piece.
    virtual yvo_error_t shard_aggregates(const yvo::alias<> & table, std::string_view column, point_kind kind,
                                         const time::interval & range, std::size_t most_pieces,
                                         std::span<const aggregation_type> types,
                                         std::vector<aggregation::partial_result> & out) = 0;

    // A select of one table's columns (name -> output position) under a WHERE.
    // Each table keeps the select prepared for it, so that a reader of
    // several tables prepares each once.
    virtual yvo_error_t prepare_select(const yvo::alias<> & table,
                                       const query::conditional_expression & where,
                                       const client::requested_columns & columns) = 0;
    // Fills the shaped columns with the rows of `range` (views into storage
    // that lives until the table's next select).
    virtual yvo_error_t select(const yvo::alias<> & table, const time::interval & range,
                               order_columns & out) = 0;
    virtual yvo_error_t select_timestamps(const yvo::alias<> & table, const time::interval & range,
                                          std::vector<yvo::timespec> & out) = 0;

    // Names starting with `prefix` (0xB1000008 when none).
    virtual yvo_error_t list_prefix(std::string_view prefix, std::size_t most,
                                    std::vector<std::string> & out) = 0;
    virtual yvo_error_t read_blob(std::string_view name, std::vector<std::uint8_t> & out) = 0;
    // 0 when the entry exists.
    virtual yvo_error_t entry_exists(std::string_view name) = 0;
    // Creates the entry or replaces its content; it never expires.
    virtual yvo_error_t write_blob(std::string_view name, yvo::slice content) = 0;
};

// The source over a client handle's cluster.
std::unique_ptr<market_source> make_cluster_source(client::node_client_base & handle);

} // namespace yvo::finance
