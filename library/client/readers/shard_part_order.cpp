#include "client/readers/shard_part_order.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"
#include "records/entries/bucket_names.hpp"
#include "util/slice.hpp"

namespace yvo::client {

present_bucket_owner::present_bucket_owner(const chord::map & ring, std::string_view table,
                                           std::int64_t shard_size_ms, std::int64_t ttl_s,
                                           node_client_base * asks)
    : ring_{ring}, table_{table}, shard_size_ms_{shard_size_ms}, ttl_s_{ttl_s}, asks_{asks}
{
}

std::int64_t present_bucket_owner::present_ttl() const
{
    if (asks_ == nullptr) return ttl_s_;
    if (!asked_ttl_s_) {
        // A table the nodes do not answer for keeps the copy's time to live:
        // the order falls back to that of the answers.
        auto [schema, error] = asks_->ts_get_table_info(make_alias(table_), read_from_cache::no);
        asked_ttl_s_ = is_failure(error) ? ttl_s_ : schema.root().ttl.count();
    }
    return *asked_ttl_s_;
}

yvo::id present_bucket_owner::operator()(std::int64_t base) const
{
    const std::string suffix = format_ts_alias_suffix(shard_size_ms_, present_ttl());
    const auto alias =
        compute_ts_bucket_alias(slice{std::string_view{table_}}, base, slice{std::string_view{suffix}});
    const auto owner = ring_.find_successor(alias.id);
    return owner != ring_.arcs.end() ? owner->center.reference : yvo::id{};
}

} // namespace yvo::client
