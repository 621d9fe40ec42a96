#pragma once

// Names of the internal entries of a time-series table: one entry per bucket
// of the table and one per bucket of each column. The cluster stores data
// under these names, so they are produced and read byte for byte:
//
//   bucket          ..ts.<table>.bkt.<start>[.shrd.<shard size>.ttl.<ttl>]
//   column bucket   ..ts.<table>.col.<column>.bkt.<index>
//
// where numbers are padded to 18 characters and the suffix is left out for a
// TTL of 0. Readers return views into the name they are given; a view that
// is empty with a null data pointer means the shape was not found.

#include "records/entries/alias.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace yvo {

// "..ts.<table>.bkt.<start padded to 18><suffix>".
alias<> compute_ts_bucket_alias(slice table, base_time_type start, slice suffix);
// The same name without its identifier, for a caller that only compares or
// sends it: hashing the name costs more than writing it.
std::string ts_bucket_name(slice table, base_time_type start, slice suffix);

// ".shrd.<shard size ms>.ttl.<ttl s>", both padded to 18; empty for a TTL of 0.
std::string format_ts_alias_suffix(std::int64_t shard_size_ms, std::int64_t ttl_s);

// "..ts.<table>.bkt": every bucket name of the table begins with it.
alias<> compute_ts_bucket_prefix(slice table);

// "..ts.<table>.bkt.moving": the entry that stands while the table's rows
// are moved to the buckets its present time to live names, and that tells a
// writer to finish the move first. It begins as the table's buckets do, so
// that whatever removes them removes it too, and no bucket reader takes it
// for a bucket (it holds no start).
alias<> compute_ts_move_marker_alias(slice table);
// "..ts.<table>.bkt.moves": the entry each move of the table's rows rewrites
// as it starts, and which stays after it ends, so that a removal that read
// it before and after its requests learns that a move met it.
alias<> compute_ts_move_generation_alias(slice table);

// Whether `name` is one of `table`'s own buckets: "..ts.<table>.bkt." then
// an 18-character start and nothing more, or ".shrd.<18>.ttl.<18>" after it.
// The buckets of a table named "<table>.bkt" or "<table>.bkt.<anything>"
// begin alike, yet never read so: theirs hold a second ".bkt.".
bool is_ts_bucket_of(std::string_view name, std::string_view table) noexcept;

// Whether `name`, one of `table`'s own buckets as is_ts_bucket_of reads it,
// is a name that a table of shards of `shard_ms` gives a bucket under some
// time to live: nothing after the start (no time to live), or the suffix
// format_ts_alias_suffix writes for `shard_ms` and a time to live that is
// not 0. A name of another shard size, or a suffix no writer makes, names
// no bucket the table's rows lie in.
bool names_ts_bucket_of(std::string_view name, std::string_view table, std::int64_t shard_ms);

// The start of one of `table`'s own buckets (as is_ts_bucket_of reads it),
// negative starts too; none for any other name.
std::optional<base_time_type> ts_bucket_start_of(std::string_view name, std::string_view table) noexcept;

// Whether the bucket names of a table named `other` begin as those of
// `table` do ("<table>.bkt" and the names that begin "<table>.bkt."), so
// that a removal of `table`'s buckets by their prefix would reach them.
bool shares_ts_bucket_prefix(std::string_view other, std::string_view table) noexcept;

// The column-bucket name built from a bucket name; empty when the bucket name
// cannot be read. Throws std::out_of_range as extract_ts_index_from_bucket_alias.
std::string compute_ts_bucket_column_alias(std::string_view bucket_name, std::string_view column);

// The table name: from position 5 up to the last ".bkt.".
std::string_view extract_ts_alias_from_bucket_alias_view(std::string_view bucket_name) noexcept;

// The same copied into an owned alias with its identifier.
alias<> extract_ts_alias_from_bucket_alias(std::string_view bucket_name);

// The index part: what follows the last ".bkt." and the three characters
// after it. Throws std::out_of_range when fewer than three characters follow.
std::string_view extract_ts_index_from_bucket_alias(std::string_view bucket_name);

// (table, column) of a column-bucket name.
std::pair<std::string_view, std::string_view>
extract_ts_and_column_from_bucket_column_alias(std::string_view name) noexcept;

// (start, shard size, TTL) texts of a bucket name with the full suffix.
std::tuple<std::string_view, std::string_view, std::string_view>
extract_ts_time_shard_and_ttl_from_alias(std::string_view bucket_name) noexcept;

// The TTL in seconds; 0 when absent or unreadable.
std::int64_t extract_ttl_from_alias(std::string_view bucket_name) noexcept;

// When the bucket's data expires: (start + shard size + TTL x 1000) x 10^6,
// in nanoseconds since the epoch, wrapping around on overflow; 0 when the
// name does not give all three numbers or the shard size is the largest value.
std::int64_t compute_rip_time(std::string_view bucket_name) noexcept;

struct timeseries_bucket_parser
{
    // The bucket start of a bucket name, unsigned after the last ".bkt.".
    static bool get_timestamp(std::string_view bucket_name, std::chrono::milliseconds & start) noexcept;
};

} // namespace yvo
