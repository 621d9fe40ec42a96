#pragma once

// The engine snapshots of a book, kept as blob entries of the cluster:
// finding the ones a replay can use, storing and reading them. `stem`
// names the book (coinbase_snapshot_keys.hpp).

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/coinbase_snapshot_keys.hpp"
#include "query/finance/coinbase_snapshot_record.hpp"
#include "query/finance/market_source.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::finance::coinbase {

inline constexpr std::size_t snapshot_listing_cap = 100'000;

// The snapshots of one calendar month inside `range` (both ends included).
snapshot_map find_snapshots(market_source & source, std::string_view stem, std::int64_t year, unsigned month,
                            const time::interval & range);
// The newest snapshot at or before t within seven calendar days; {0, 0} and
// an empty alias when there is none.
std::pair<yvo::timespec, yvo::alias<std::string>> find_first_snapshot(market_source & source,
                                                                      std::string_view stem, yvo::timespec t);
// The first snapshot for the range's start and every snapshot inside it.
snapshot_map find_snapshots(market_source & source, std::string_view stem, const time::interval & range);

// The engine's state behind `record`, whose figures the seal takes. Never overwrites with `overwrite`
// false: an existing entry gives kernel error 2 and nothing is written.
boost::system::error_code store_snapshot(market_source & source, const execution_engine & engine,
                                         std::string_view stem, yvo::timespec t, bool overwrite,
                                         const snapshot_record & record);

// A stored snapshot's blob: its record (without figures), its seal, and the
// engine state `state` views.
struct read_snapshot_result
{
    boost::system::error_code error;
    std::vector<std::uint8_t> blob;
    snapshot_record record;
    snapshot_seal seal{};
    yvo::slice state;
};
// A blob that holds no record (an older writer's, a damaged or a foreign
// one) is serialization's "unsupported".
read_snapshot_result read_snapshot(market_source & source, const yvo::alias<std::string> & snapshot);

} // namespace yvo::finance::coinbase
