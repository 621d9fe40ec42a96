#include "node/engine/row_groups.hpp"

#include "node/engine/bucket_grid.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace row_grouping {

// A group's bucket and key bytes as a row's lookup sees them, before any
// group holds them.
struct group_view
{
    std::int64_t bucket_start = 0;
    std::string_view key;
};

struct group_hash
{
    using is_transparent = void;
    std::size_t operator()(const group_view & group) const noexcept
    {
        std::size_t seed = std::hash<std::string_view>{}(group.key);
        boost::hash_combine(seed, group.bucket_start);
        return seed;
    }
    std::size_t operator()(const group_id & group) const noexcept
    {
        return (*this)(group_view{group.bucket_start, group.key});
    }
};

struct group_equal
{
    using is_transparent = void;
    static group_view view(const group_id & group) noexcept { return {group.bucket_start, group.key}; }
    static group_view view(const group_view & group) noexcept { return group; }
    template <typename A, typename B> bool operator()(const A & a, const B & b) const noexcept
    {
        return view(a).bucket_start == view(b).bucket_start && view(a).key == view(b).key;
    }
};

} // namespace row_grouping

row_groups group_rows(std::span<const stored_shard * const> shards, const grouping & how,
                      const row_condition & condition)
{
    row_groups out;
    if (how.shard_size <= 0) return out;
    const stored_shard * bound = nullptr;
    std::vector<const stored_column *> key_columns;
    const bool by_shard_alone = how.bucket.is_zero() && how.keys.empty();
    bucket_finder buckets{how.bucket, how.origin};
    // Each row finds its group by hashing, and the groups go into the
    // ordered map once at the end: a search of that map for every row cost
    // a dozen comparisons of key bytes. The rows of each group lie apart,
    // where they stay put as groups are added.
    boost::unordered_flat_map<group_id, std::size_t, row_grouping::group_hash, row_grouping::group_equal>
        found;
    std::deque<std::vector<picked_row>> rows_of;
    const auto group_of = [&](std::int64_t start, std::string_view key) -> std::vector<picked_row> & {
        auto group = found.find(row_grouping::group_view{start, key});
        if (group == found.end()) {
            group = found.try_emplace(group_id{start, std::string{key}}, rows_of.size()).first;
            rows_of.emplace_back();
        }
        return rows_of[group->second];
    };
    // Rows come in time order, and a bucket holds few keys mostly: the
    // groups of the bucket the last row fell in are found by their key
    // bytes alone, without hashing.
    constexpr std::size_t recent_groups = 8;
    std::optional<std::int64_t> recent_bucket;
    std::vector<std::pair<std::string, std::vector<picked_row> *>> recent;
    std::size_t last_found = 0;
    std::string key;
    // A shard whose rows the conditions all drop still answers (a count of
    // 0); a key or a bucket exists only with a row in it. The shard's one
    // group takes room for all its rows at once: grown in steps, a million
    // rows freed blocks of up to 12 MB on the way, which the C heap gave back
    // to the system for the next request to fault in anew (a third more page
    // faults, a kurtosis over them 1.4 times slower).
    const auto begin_shard = [&](std::int64_t shard_start, std::size_t rows) {
        if (by_shard_alone) group_of(shard_start * 1'000'000, {}).reserve(rows);
    };
    const auto take = [&](std::int64_t shard_start, const picked_row & row) {
        ++out.scanned;
        if (!condition.matches(*row.shard, row.row)) return;
        if (row.shard != bound) {
            bound = row.shard;
            key_columns.clear();
            for (const auto & column : how.keys) {
                const auto column_found = bound->columns.find(column.name);
                key_columns.push_back(column_found == bound->columns.end() ? nullptr : &column_found->second);
            }
        }
        const std::int64_t start =
            how.bucket.is_zero() ? shard_start * 1'000'000 : buckets.start_of(row.time_ns);
        key.clear();
        append_group_key_bytes(how.keys, key_columns, row.row, key);
        if (recent_bucket != start) {
            recent_bucket = start;
            recent.clear();
        }
        // From the one after the last found: rows of keys in turn find
        // theirs first.
        for (std::size_t i = 0; i < recent.size(); ++i) {
            const std::size_t at = (last_found + 1 + i) % recent.size();
            if (recent[at].first != key) continue;
            last_found = at;
            return recent[at].second->push_back(row);
        }
        auto & rows = group_of(start, key);
        if (recent.size() < recent_groups) {
            last_found = recent.size();
            recent.emplace_back(key, &rows);
        }
        rows.push_back(row);
    };
    // Shards that each lie whole in the intervals, in time order, one a
    // shard start, are read as they lie: picking every row into a list of
    // its shard first cost as much as the grouping.
    if (const auto whole = whole_shards(shards, how.intervals, how.shard_size)) {
        for (const auto & [shard_start, shard] : *whole) {
            begin_shard(shard_start, shard->size());
            for (std::size_t r = 0; r < shard->size(); ++r)
                take(shard_start, picked_row{shard, r, shard->times[r]});
        }
    } else {
        for (auto & [shard_start, rows] : rows_by_shard(shards, how.intervals, how.shard_size)) {
            begin_shard(shard_start, rows.size());
            for (const auto & row : rows)
                take(shard_start, row);
        }
    }
    for (auto & [group, index] : found)
        out.groups.emplace(group, std::move(rows_of[index]));
    return out;
}

} // namespace yvo::test_node
