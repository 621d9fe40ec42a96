#pragma once

// Whether a stored snapshot is the book of a replay's tables as they stand:
// the tables it was made from, and the events they hold over its span.

#include "query/finance/coinbase_snapshot_record.hpp"
#include "query/finance/market_source.hpp"
#include "records/entries/alias.hpp"

#include <span>
#include <string>
#include <string_view>

namespace yvo::finance::coinbase {

// Names each table, in order, with the columns it lists: what one book's
// snapshots are made from. Empty when a listing fails.
std::string describe_tables(market_source & source, std::span<const yvo::alias<>> tables);

// Why the snapshot stored under `key` is not the book of `tables` as they
// stand now (empty when it is): other tables, no event at all, or a seal
// that the figures the nodes give over its span now, with its record and
// its state `state`, do not give (coinbase_snapshot_figures.hpp): other
// events, a state changed or made up, a blob of another key. A failed read
// is a reason too.
std::string snapshot_mismatch(market_source & source, std::span<const yvo::alias<>> tables,
                              const std::string & description, std::string_view key,
                              const snapshot_record & record, const snapshot_seal & seal, yvo::slice state);

// Fills the record's figures from the nodes before it is stored; why it
// must not be (empty when it may): the nodes count other events over its
// span than the replay read, or could not be asked.
std::string take_figures(market_source & source, std::span<const yvo::alias<>> tables,
                         snapshot_record & record);

} // namespace yvo::finance::coinbase
