#include "client/tables/ttl_move_plan.hpp"

#include "client/entries/alias_search.hpp"
#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "records/entries/bucket_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <string_view>

namespace yvo::client {

namespace {

// The types a node lists a table's buckets by: the internal column types,
// which only the nodes give the entries the table's pushes make. An entry
// a client put under a bucket's name (a blob, an integer, a string) is of
// another, and holds none of the table's rows.
bool lists_as_bucket(kernel::entry_type type) noexcept
{
    using enum kernel::entry_type;
    return type == double_column || type == blob_column || type == int64_column || type == timestamp_column ||
           type == string_column;
}

// Why a name under the table's prefix that reads as a bucket is not one of
// the buckets its rows lie in; empty when it is one.
std::string not_a_bucket(const kernel::search_result & entry, std::string_view name, std::string_view table,
                         std::int64_t shard_ms)
{
    if (!lists_as_bucket(entry.type))
        return fmt::format("an entry of type {}, not a bucket", kernel::printed_name(entry.type));
    if (!names_ts_bucket_of(name, table, shard_ms))
        return fmt::format("not a name the table's shards of {} ms give a bucket", shard_ms);
    return {};
}

} // namespace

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
        // Read and emptied, such an entry would hand out or lose rows that
        // are not its own: a read routed by a name that is no bucket of the
        // node reads every bucket of the table it holds.
        if (const auto why = not_a_bucket(entry, name, table.name, shard_ms); !why.empty()) {
            log::emit(log::level::warning,
                      "the rows of table '{}' are moved to the buckets of its time to live without '{}': {}",
                      table.name, name, why);
            continue;
        }
        auto [at, made] = by_start.try_emplace(*start);
        auto & shard = at->second;
        if (made) {
            shard.start = *start;
            shard.target = compute_ts_bucket_alias(slice{table.name}, *start, slice{suffix});
        }
        // A bucket that two nodes list (a copy of it) is read once.
        const auto listed = [&](const alias<> & earlier) { return earlier.name == name; };
        if (name == shard.target.name)
            shard.target_listed = true;
        else if (std::ranges::none_of(shard.earlier, listed))
            shard.earlier.push_back(make_alias(std::string{name}));
    }
    shards.reserve(by_start.size());
    for (auto & [start, shard] : by_start)
        if (!shard.earlier.empty()) shards.push_back(std::move(shard));
    return yvo_e_ok;
}

} // namespace yvo::client
