#include "client/tables/ttl_move_plan.hpp"

#include "client/entries/alias_search.hpp"
#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"
#include "records/entries/bucket_names.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace yvo::client {

yvo_error_t plan_ttl_move(node_client_base & handle, const alias<> & table, std::int64_t shard_ms,
                          std::int64_t ttl_s, std::vector<shard_to_move> & shards)
{
    shards.clear();
    // With the dot: the buckets of the table, never those of "<table>.bkt2".
    const std::string prefix = compute_ts_bucket_prefix(slice{table.name}).name + ".";
    aliases_list found;
    const yvo_error_t listed =
        affix_get(handle, protocol::common::affix_kind::prefix, {prefix.data(), prefix.size()},
                  std::numeric_limits<std::int64_t>::max(), found, false);
    if (listed == yvo_e_alias_not_found) return yvo_e_ok;
    if (is_failure(listed)) return listed;

    const std::string suffix = format_ts_alias_suffix(shard_ms, ttl_s);
    // By start; the listing is sorted by name, which is not the starts' order
    // once some are negative or named by several times to live.
    std::map<std::int64_t, shard_to_move> by_start;
    for (const auto & entry : found.entries()) {
        const std::string_view name = name_text(entry.alias.view());
        const auto start = ts_bucket_start_of(name, table.name);
        if (!start) continue;
        auto [at, made] = by_start.try_emplace(*start);
        auto & shard = at->second;
        if (made) {
            shard.start = *start;
            shard.target = compute_ts_bucket_alias(slice{table.name}, *start, slice{suffix});
        }
        if (name == shard.target.name)
            shard.target_listed = true;
        else
            shard.earlier.push_back(make_alias(std::string{name}));
    }
    shards.reserve(by_start.size());
    for (auto & [start, shard] : by_start)
        if (!shard.earlier.empty()) shards.push_back(std::move(shard));
    return yvo_e_ok;
}

} // namespace yvo::client
