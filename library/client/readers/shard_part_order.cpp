#include "client/readers/shard_part_order.hpp"

#include "records/entries/bucket_names.hpp"
#include "util/slice.hpp"

#include <utility>

namespace yvo::client {

present_bucket_owner::present_bucket_owner(const chord::map & ring, std::string_view table,
                                           std::int64_t shard_size_ms, std::int64_t ttl_s,
                                           std::function<std::int64_t()> asked_ttl_s)
    : ring_{ring}, table_{table}, shard_size_ms_{shard_size_ms}, ttl_s_{ttl_s}, ask_ttl_s_{
                                                                                    std::move(asked_ttl_s)}
{
}

std::int64_t present_bucket_owner::present_ttl() const
{
    if (!ask_ttl_s_) return ttl_s_;
    if (!asked_ttl_s_) asked_ttl_s_ = ask_ttl_s_();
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
