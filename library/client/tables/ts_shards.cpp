#include "client/tables/ts_shards.hpp"

#include "client/entries/metadata.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/broadcast.hpp"
#include "client/tables/ring_walk.hpp"
#include "client/tables/table_checks.hpp"
#include "errors/result_code.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "serialization/protocol/ts/table_listings.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>

namespace yvo::client {

namespace {

boost::system::error_code decode_shards(const protocol::result & result, std::vector<base_time_type> & starts)
{
    serialization::read_view content{result.content.data(), result.content.size()};
    std::uint64_t count = 0;
    if (auto error = serialization::codec<std::uint64_t>::decode(content, count)) return error;
    if (count / 10 > content.size()) return serialization::truncated();
    starts.resize(static_cast<std::size_t>(count));
    for (auto & start : starts) {
        if (auto error = serialization::decode_signed_leb128(content, start)) return error;
    }
    return {};
}

} // namespace

boost::system::error_code ts_get_shards_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        if (tracker != nullptr) record_profile(*tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        std::vector<base_time_type> starts;
        if (const auto error = decode_shards(reply.result, starts)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        const std::lock_guard lock{mutex};
        shards.insert(boost::container::ordered_unique_range, starts.begin(), starts.end());
        if (holders != nullptr) holders->add(reply.node.reference, starts);
    }
    return {};
}

void shard_holders::add(const yvo::id & node, std::span<const base_time_type> starts)
{
    if (starts.empty()) return;
    auto known = std::ranges::find(nodes_, node);
    if (known == nodes_.end()) known = nodes_.insert(nodes_.end(), node);
    const auto index = static_cast<std::uint32_t>(known - nodes_.begin());
    starts_.reserve(starts_.size() + starts.size());
    for (const auto start : starts)
        starts_.emplace_back(start, index);
}

void shard_holders::seal()
{
    std::ranges::sort(starts_);
    const auto [last, end] = std::ranges::unique(starts_);
    starts_.erase(last, end);
}

yvo_error_t ts_get_shards(node_client_base & handle, const transaction_token & token,
                          const yvo::alias<> & table, shard_set & shards, shard_holders * holders)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    ts_get_shards_batch_policy policy{&handle.perf()};
    shard_holders found;
    if (holders != nullptr) policy.holders = &found;
    const protocol::ts::get_shards message{name_bytes(table.name)};
    const auto error = detail::run_grouped(handle, token, message, policy);
    if (error == yvo_e_ok) {
        shards = std::move(policy.shards);
        if (holders != nullptr) {
            found.seal();
            *holders = std::move(found);
        }
    }
    return error;
}

yvo_error_t ts_get_shards(node_client_base & handle, const yvo::alias<> & table, std::int64_t *& shards,
                          std::uint64_t & count)
{
    transaction_token token;
    if (const auto error =
            token.initialize(handle, table.id, ring_mapping::cached, uuid_generation::generate);
        is_failure(error))
        return error;
    shard_set found;
    if (const auto error = ts_get_shards(handle, token, table, found); is_failure(error)) return error;
    if (found.empty()) {
        shards = nullptr;
        count = 0;
        return yvo_e_ok;
    }
    auto * array = static_cast<std::int64_t *>(handle.alloc_buffer(found.size() * sizeof(std::int64_t)));
    std::copy(found.begin(), found.end(), array);
    shards = array;
    count = found.size();
    return yvo_e_ok;
}

yvo_error_t ts_expire_by_size(node_client_base & handle, const yvo::alias<> & table, std::uint64_t size)
{
    if (const yvo_error_t checked = require_timeseries_table(handle, table); is_failure(checked))
        return checked;
    std::size_t nodes = 0;
    {
        const std::unique_lock lock{handle.ring().mutex};
        const auto [error, map] = handle.fetch_map(false);
        if (error != yvo_e_ok) return error;
        nodes = map.arcs.size();
    }
    if (nodes == 0) return yvo_e_unstable_cluster;

    kernel::entry_metadata metadata;
    yvo::uuid stamp;
    if (const auto error = get_metadata(handle, table, metadata, &stamp)) return error;
    if (metadata.type != kernel::entry_type::ts) return yvo_e_incompatible_type;

    transaction_token token;
    token.uuid = stamp;
    if (const auto error = token.initialize(handle, table.id, ring_mapping::cached, uuid_generation::none))
        return error;
    empty_batch_policy policy{&handle.perf()};
    const protocol::ts::expire_by_size message{name_bytes(table.name), size / nodes + 1};
    return detail::run_grouped(handle, token, message, policy);
}

} // namespace yvo::client
