#include "client/tables/table_checks.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/tables/ts_root.hpp"

namespace yvo::client {

yvo_error_t require_timeseries_table(node_client_base & handle, const yvo::alias<> & table)
{
    const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::yes);
    // A node that did not answer would be waited for again, for as long, by
    // the operation that follows (and by each pass of the retrying layer):
    // its failure ends the call here.
    if (error_origin(error) == yvo_e_origin_connection) return error;
    if (error != yvo_e_ok) return yvo_e_ok;
    return kernel::has_timestamp_index(schema->table_flags) ? yvo_e_ok : yvo_e_invalid_argument;
}

yvo_error_t ts_get_shard_size(node_client_base & handle, const yvo::alias<> & table,
                              std::uint64_t & shard_size)
{
    const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::yes);
    if (error == yvo_e_ok) shard_size = static_cast<std::uint64_t>(schema->shard_size.count());
    return error;
}

std::pair<yvo_error_t, yvo::alias<>> compute_ts_full_alias(node_client_base & handle,
                                                           const yvo::alias<> & bucket)
{
    if (!handle.valid()) return {yvo_e_invalid_handle, bucket};
    const auto table = extract_ts_alias_from_bucket_alias(bucket.name);
    const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::no);
    if (is_failure(error)) return {error, bucket};
    const auto suffix = format_ts_alias_suffix(schema->shard_size.count(), schema->ttl.count());
    if (suffix.empty()) return {yvo_e_ok, bucket};
    return {yvo_e_ok, make_alias(bucket.name + suffix)};
}

} // namespace yvo::client
