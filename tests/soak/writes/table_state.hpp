#pragma once

// What the write road's tables hold, as include/yvo/batch_push.h and the
// reference (docs/query-language.md) say each write leaves them, never as
// the test node's code does it. Each function changes one table as one
// statement or push that succeeded would.
//
// Readings the model takes where the header and the reference say little:
// - A pushed row duplicates a row "of its shard, one stored or one earlier in
//   the same push", and "a push's rows are taken in time order" (each
//   table's rows sorted by time, rows at one time in the order given): the
//   pushed rows are taken one by one in that order, each compared with the
//   rows of its shard as the push's rows before it left them.
// - A row that duplicates several rows there "meets the earliest of them
//   (of several at one time, the one stored first)"; upsert "puts the
//   duplicate in its place": that row alone is replaced, where it stands.
//   Without a column list the two rows are equal and the row there stays.
//   Where the earliest time holds several matching rows and one of them
//   came there by an upsert from another time in this round, the header
//   does not say which was stored first: the table is then left unsettled
//   and read back as the truth.
// - A truncating push empties its ranges (from their begin, up to their end
//   left out) and stores its rows without deduplicating them; the road
//   pushes no row outside the ranges.
// - DELETE ... WHERE DUPLICATE keeps, of the rows at one time equal in the
//   listed columns (every column without a list), the first one stored (as
//   above, unsettled when that order is not known).
// - Rows of one time are read back in the order stored, and the model takes
//   that order after each read back, so that "first" and "earlier" follow
//   what the table holds.

#include "soak/writes/cells.hpp"
#include "soak/writes/conditions.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yvo::soak::writes {

// [from, to) in seconds.
struct second_range
{
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool holds(std::int64_t second) const noexcept { return second >= from && second < to; }
};

enum class deduplication : std::uint8_t
{
    disabled,
    drop,
    upsert,
};

// A column compared for duplicates: its index in the table, or -1 for the
// row time.
constexpr int time_column = -1;

struct table_state
{
    bool exists = false;
    std::int64_t shard_seconds = 3600;
    // The time to live in seconds; 0 for none.
    std::int64_t ttl_seconds = 0;
    std::vector<column> columns;
    std::vector<row> rows;
    // Left by a change whose result the reference leaves open: the next read
    // back takes what the table holds.
    bool unsettled = false;

    // The column's index, or -1 when the table has none of that name.
    int index_of(const std::string & name) const;
    std::int64_t shard_of(std::int64_t second) const { return second / shard_seconds; }

    // Rows pushed (cells in the table's order), deduplicated by `mode` over
    // `compared` (empty: the time and every cell).
    void push(const std::vector<row> & pushed, deduplication mode, const std::vector<int> & compared);
    void truncate(const std::vector<second_range> & ranges, const std::vector<row> & pushed);
    // DELETE [IN range] [WHERE condition].
    void remove(const std::optional<second_range> & range, const std::optional<condition> & where);
    // DELETE [IN range] WHERE DUPLICATE [(compared)].
    void remove_duplicates(const std::optional<second_range> & range, const std::vector<int> & compared);
    void update(const std::optional<second_range> & range, const std::optional<condition> & where,
                const std::vector<assignment> & sets);
    void add_column(const column & added);
    void rename_column(const std::string & from, const std::string & to);
    void drop_column(const std::string & name);

    // The cell of `name` in `r`, for a condition.
    const cell & value_in(const row & r, const std::string & name) const;
};

using table_states = std::map<std::string, table_state>;

} // namespace yvo::soak::writes
