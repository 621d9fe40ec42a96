#include "node/engine/row_groups.hpp"

#include "node/engine/bucket_grid.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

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
    // Each row finds its group by hashing, and the groups go into the
    // ordered map once at the end: a search of that map for every row cost
    // a dozen comparisons of key bytes.
    boost::unordered_flat_map<group_id, std::vector<picked_row>, row_grouping::group_hash,
                              row_grouping::group_equal>
        found;
    std::string key;
    for (auto & [shard_start, rows] : rows_by_shard(shards, how.intervals, how.shard_size)) {
        // A shard whose rows the conditions all drop still answers (a count
        // of 0); a key or a bucket exists only with a row in it. The shard's
        // one group takes room for all its rows at once: grown in steps, a
        // million rows freed blocks of up to 12 MB on the way, which the C
        // heap gave back to the system for the next request to fault in
        // anew (a third more page faults, a kurtosis over them 1.4 times
        // slower).
        if (by_shard_alone)
            found.try_emplace(group_id{shard_start * 1'000'000, {}}).first->second.reserve(rows.size());
        for (const auto & row : rows) {
            ++out.scanned;
            if (!condition.matches(*row.shard, row.row)) continue;
            if (row.shard != bound) {
                bound = row.shard;
                key_columns.clear();
                for (const auto & column : how.keys) {
                    const auto column_found = bound->columns.find(column.name);
                    key_columns.push_back(column_found == bound->columns.end() ? nullptr
                                                                               : &column_found->second);
                }
            }
            const std::int64_t start = how.bucket.is_zero()
                                           ? shard_start * 1'000'000
                                           : bucket_start_ns(row.time_ns, how.bucket, how.origin);
            key.clear();
            append_group_key_bytes(how.keys, key_columns, row.row, key);
            auto group = found.find(row_grouping::group_view{start, key});
            if (group == found.end()) group = found.try_emplace(group_id{start, key}).first;
            group->second.push_back(row);
        }
    }
    for (auto & [group, rows] : found)
        out.groups.emplace(group, std::move(rows));
    return out;
}

} // namespace yvo::test_node
