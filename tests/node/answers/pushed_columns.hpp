#pragma once

// The rows that pushes stored on a node, as the readers' answers serve them:
// picked by time ranges, grouped per shard, and each cell read back from its
// typed column as the value of the column's kind. A cell a row lacks is the
// kind's null value.

#include "node/stores/push_store.hpp"
#include "node/stores/table_store.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::test_node {

// One stored row a read picked.
struct picked_row
{
    const stored_shard * shard = nullptr;
    std::size_t row = 0;
    std::int64_t time_ns = 0;
};

// The ranges in nanoseconds, [begin, end), as stored row times compare:
// sorted, the empty ones dropped and those that overlap or touch joined.
std::vector<std::pair<__int128, __int128>> nanosecond_ranges(const time::interval_list & ranges);
// Whether the row time `ns` lies inside one of `ranges` (as
// `nanosecond_ranges` gives them), in log time. Reads test every row of the
// entries their ranges meet, mostly against one range: that test stays in
// the caller's loop.
bool inside_one_of(const std::vector<std::pair<__int128, __int128>> & ranges, std::int64_t ns);
inline bool inside_any(const std::vector<std::pair<__int128, __int128>> & ranges, std::int64_t ns)
{
    if (ranges.size() == 1) return ns >= ranges.front().first && ns < ranges.front().second;
    return inside_one_of(ranges, ns);
}

// The rows of `shards` inside any of `ranges`, by shard start (ms) for a
// shard width of `shard_size` ms (positive), each shard's rows by time, then
// by arrival.
std::map<std::int64_t, std::vector<picked_row>> rows_by_shard(std::span<const stored_shard * const> shards,
                                                              const time::interval_list & ranges,
                                                              std::int64_t shard_size);

// The buckets `rows_by_shard` gives when each of them is one stored shard
// whole, in stored order: each stored shard is in time order and lies either
// wholly outside the ranges or inside one shard width and one of the ranges,
// and no two of the latter share a shard start. Then (shard start, shard) of
// the latter by start, the rows needing no picking one by one; nothing
// otherwise.
std::optional<std::vector<std::pair<std::int64_t, const stored_shard *>>>
whole_shards(std::span<const stored_shard * const> shards, const time::interval_list & ranges,
             std::int64_t shard_size);

// The table's column names by column index (an aggregated table's: those
// its window fills); nothing without a schema.
std::optional<std::map<std::uint64_t, std::string>> column_names(const table_store & tables,
                                                                 const std::string & table);

// Whether a read may read the column of `index` (as the client's copy of the
// definition numbers it): a column the table lists. One it no longer lists
// was dropped since the client read the definition, and the erase of its
// values that follows the drop may have reached some nodes already, so a
// read of it is refused as a conflict (throws `stale_read`), never answered
// with cells of two states; the client reads again by the definition as it
// is. With `ignore_dropped` (a fault switch) the answer is false instead:
// the read goes on without the column. Reserved columns (negative indexes,
// such as "$timestamp") are not the definition's.
bool listed_for_read(const std::map<std::uint64_t, std::string> & names, std::uint64_t index,
                     bool ignore_dropped);

// The cells of one column of picked rows, the column looked up once a stored
// shard: NaN, INT64_MIN, the null timestamp and no bytes for a cell a row
// lacks, or one of another kind.
class column_cells
{
  public:
    explicit column_cells(std::string_view name) : name_{name} {}

    double double_at(const picked_row & row);
    std::int64_t integer_at(const picked_row & row);
    yvo::timespec timestamp_at(const picked_row & row);
    // Null for a missing cell.
    const std::string_view * bytes_at(const picked_row & row);

    // The shard's column when it holds cells of `kind` (integers and doubles
    // read each other's words), else null; its cells still need their
    // `present` flag read.
    const stored_column * column_in(const stored_shard & shard, protocol::ts::column_kind kind) const;

  private:
    const stored_column * column_of(const picked_row & row, protocol::ts::column_kind kind);

    std::string_view name_;
    const stored_shard * shard_ = nullptr;
    const stored_column * column_ = nullptr;
    std::string_view bytes_;
};

} // namespace yvo::test_node
