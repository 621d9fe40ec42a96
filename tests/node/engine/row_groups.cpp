#include "node/engine/row_groups.hpp"

#include "node/engine/bucket_grid.hpp"

namespace yvo::test_node {

row_groups group_rows(std::span<const stored_shard * const> shards, const grouping & how,
                      const row_condition & condition)
{
    row_groups out;
    if (how.shard_size <= 0) return out;
    const stored_shard * bound = nullptr;
    std::vector<const stored_column *> key_columns;
    const bool by_shard_alone = how.bucket.is_zero() && how.keys.empty();
    for (auto & [shard_start, rows] : rows_by_shard(shards, how.intervals, how.shard_size)) {
        // A shard whose rows the conditions all drop still answers (a count
        // of 0); a key or a bucket exists only with a row in it.
        if (by_shard_alone) out.groups.try_emplace({shard_start * 1'000'000, {}});
        for (const auto & row : rows) {
            ++out.scanned;
            if (!condition.matches(*row.shard, row.row)) continue;
            if (row.shard != bound) {
                bound = row.shard;
                key_columns.clear();
                for (const auto & key : how.keys) {
                    const auto found = bound->columns.find(key.name);
                    key_columns.push_back(found == bound->columns.end() ? nullptr : &found->second);
                }
            }
            const std::int64_t start = how.bucket.is_zero()
                                           ? shard_start * 1'000'000
                                           : bucket_start_ns(row.time_ns, how.bucket, how.origin);
            out.groups[{start, group_key_bytes(how.keys, key_columns, row.row)}].push_back(row);
        }
    }
    return out;
}

} // namespace yvo::test_node
