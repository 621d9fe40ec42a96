#pragma once

// The figures a snapshot's record holds of each of its tables, and that a
// replay asks the nodes for again before it takes the snapshot: for every
// column the replay reads, aggregates the nodes compute over each piece of
// the snapshot's span that one shard holds, written as bytes that are equal
// exactly when the nodes' results are.
//
// What they see: the sequences by their count and wrapped sum, and the sum
// of their steps in time order (an event moved past another); the doubles
// (price, size, funds) by their sum, which a node adds over one shard's
// rows in the order it holds them, so that it stays while the rows do and
// moves with any change of a value but one too small to move the sum's last
// bit; the symbols (type, reason) by how many events hold each code, their
// first and last values and the changes of value from one event to the next
// in time order; the order ids, which no aggregate of the nodes counts by
// value without a read of them, by the first and last in time order and
// those changes. Left unseen: an event's time moved between the same two
// neighbours, order ids or symbols exchanged between events of one shard
// that keep those counts, firsts, lasts and changes, and a double changed
// by less than its sum's rounding.

#include "query/finance/market_source.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/entries/alias.hpp"
#include "time/interval.hpp"

#include <span>
#include <string>

namespace yvo::finance::coinbase {

// Pieces of a span beyond this share shards: a long span of small shards
// asks no more.
inline constexpr std::size_t most_figure_pieces = 256;

// Appends the results as bytes: equal bytes for equal results (doubles by
// their bits, counts by value in the order of their values).
void append_figures(std::span<const aggregation::partial_result> results, std::string & out);

// The figures of `table` over `span`, every column in turn.
yvo_error_t table_figures(market_source & source, const yvo::alias<> & table, const time::interval & span,
                          std::string & out);

} // namespace yvo::finance::coinbase
