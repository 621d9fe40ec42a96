// The time to live a shard's merge orders its parts by, read afresh: kept
// apart from the merge, which the reply decoders build without a handle.

#include "client/handle/node_client_base.hpp"
#include "client/readers/shard_part_order.hpp"
#include "errors/result_code.hpp"

#include <utility>

namespace yvo::client {

std::function<std::int64_t()> ttl_read_afresh(node_client_base * asks, std::string table,
                                              std::int64_t copy_ttl_s)
{
    if (asks == nullptr) return {};
    return [asks, table = std::move(table), copy_ttl_s] {
        auto [schema, error] = asks->ts_get_table_info(make_alias(table), read_from_cache::no);
        return is_failure(error) ? copy_ttl_s : static_cast<std::int64_t>(schema.root().ttl.count());
    };
}

} // namespace yvo::client
