#pragma once

// The names of the engine snapshots a book keeps in the cluster, and the
// choice among listed snapshots. The zero timestamp stands for "none". A
// book is that of one product over one set of tables: its names start with
// the book's stem, "coinbase/{product}_orders/{tables}/", so that a replay
// of other tables under the product never lists them.

#include "records/entries/alias.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::finance::coinbase {

using snapshot_map =
    boost::container::flat_map<yvo::timespec, yvo::alias<std::string>, std::less<>,
                               tbb::scalable_allocator<std::pair<yvo::timespec, yvo::alias<std::string>>>>;

inline constexpr std::int64_t snapshot_quantum_seconds = 180;

// Seconds truncated toward zero to a multiple of 180, nanoseconds 0.
yvo::timespec quantize_snapshot_timestamp(yvo::timespec t) noexcept;

// "coinbase/{sanitized product}_orders/{tables}/": `tables` names the set of
// tables (32 hex digits of the digest of their description).
std::string make_snapshot_stem(std::string_view product, std::string_view tables_description);

// "{stem}snap_{yyyy_mm_ddthh_mm_ssz}.{ns:09}".
std::string make_snapshot_key(std::string_view stem, yvo::timespec t);
std::string make_month_prefix(std::string_view stem, std::int64_t year, unsigned month);
std::string make_day_prefix(std::string_view stem, std::int64_t year, unsigned month, unsigned day);

// The time a name carries after its first "/snap_"; {0, 0} when none.
yvo::timespec extract_snapshot_timestamp(std::string_view name);

// The time of a listed name when it is exactly the key of the book of
// `stem` at that time, {0, 0} otherwise: a name planted under another book's
// prefix, or spelt in any form but the one keys are written in, is not a
// snapshot.
yvo::timespec snapshot_time_of(std::string_view stem, std::string_view name);

snapshot_map::const_iterator find_best_snapshot(const snapshot_map & snapshots, yvo::timespec t);
snapshot_map::const_iterator find_better_snapshot(const snapshot_map & snapshots,
                                                  snapshot_map::const_iterator current, yvo::timespec t);

} // namespace yvo::finance::coinbase
