#pragma once

// The engine snapshots of a product, kept as blob entries of the cluster:
// finding the ones a replay can use, storing and restoring them.

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/coinbase_snapshot_keys.hpp"
#include "query/finance/market_source.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::finance::coinbase {

inline constexpr std::size_t snapshot_listing_cap = 100'000;

// The snapshots of one calendar month inside `range` (both ends included).
snapshot_map find_snapshots(market_source & source, std::string_view product, std::int64_t year,
                            unsigned month, const time::interval & range);
// The newest snapshot at or before t within seven calendar days; {0, 0} and
// an empty alias when there is none.
std::pair<yvo::timespec, yvo::alias<std::string>>
find_first_snapshot(market_source & source, std::string_view product, yvo::timespec t);
// The first snapshot for the range's start and every snapshot inside it.
snapshot_map find_snapshots(market_source & source, std::string_view product, const time::interval & range);

// Never overwrites with `overwrite` false: an existing entry gives kernel
// error 2 and nothing is written.
boost::system::error_code store_snapshot(market_source & source, const execution_engine & engine,
                                         std::string_view product, yvo::timespec t, bool overwrite);
// An empty alias succeeds without a read; a failed read or decode leaves the
// engine as it was.
boost::system::error_code restore_snapshot(market_source & source, execution_engine & engine,
                                           const yvo::alias<std::string> & snapshot);

} // namespace yvo::finance::coinbase
