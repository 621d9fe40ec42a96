#include "query/executors/show_disk_usage.hpp"
#include "network/client.hpp"

#include "client/entries/disk_usage.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "errors/serialization_error.hpp"
#include "query/executors/result_table.hpp"
#include "serialization/protocol/common/disk_usage.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <limits>

namespace yvo::query {

boost::system::error_code
disk_usage_policy::on_success(const client::aliased_batch &,
                              const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const chord::chord_carrier_reply & reply : replies) {
        const protocol::result & result = reply.result;
        client::record_profile(tracker, result);
        if (result.error.failed()) return result.error;
        serialization::read_view content{result.content.data(), result.content.size()};
        disk_usage_result reported;
        if (content.empty()) return make_error_code(serialization::error::truncated_input);
        reported.entry_type = *serialization::front(content);
        serialization::consume(content, 1);
        if (auto error = serialization::codec<std::uint64_t>::decode(content, reported.size)) return error;
        const auto found = aliases.find(reply.request_id);
        if (found == aliases.end()) return make_error_code(kernel::error::internal_error);
        const std::lock_guard guard{lock};
        usage.try_emplace(found->second, reported);
    }
    return {};
}

yvo_error_t execute_show_disk_usage::execute()
{
    client::batch_token batch{*request.transaction};
    if (const yvo_error_t code = init_batch(batch); client::is_failure(code)) return code;
    return run_batch(batch);
}

yvo_error_t execute_show_disk_usage::init_batch(client::batch_token & batch)
{
    const std::size_t count = request.tables->size();
    aliases_by_index.reserve(count);
    std::uint64_t n = 0;
    for (const auto & [entry, info] : *request.tables) {
        protocol::common::disk_usage message;
        message.name =
            boost::asio::const_buffer{entry.name.c_str(), entry.name.empty() ? 0 : entry.name.size() + 1};
        using protocol::serialize_as_payload;
        auto [serialized, payload, owner] = serialize_as_payload(message);
        if (serialized) return client::map_error(serialized, yvo_e_origin_system_local);
        chord::chord_carrier_request carried;
        carried.target = entry.id;
        carried.request_id = n;
        carried.uuid = batch.transaction.uuid;
        carried.carrier_type = chord::carrier_type::none;
        carried.marker = client::carrier_marker;
        carried.payload = payload;
        carried.properties_version = client::carrier_properties_format;
        batch.buffers.push_back(std::move(owner));
        if (const auto queued = client::queue_operation_grouped(entry.name, carried, batch, count))
            return client::map_error(queued, yvo_e_origin_system_local);
        aliases_by_index.emplace(n, entry);
        ++n;
    }
    return yvo_e_ok;
}

yvo_error_t execute_show_disk_usage::run_batch(client::batch_token & batch)
{
    disk_usage_policy policy{client.perf(), {}, {}, aliases_by_index};
    if (const auto error = client::run_requests_grouped(client, batch, policy))
        return client::map_error(error, yvo_e_origin_system_remote);
    results.native_columns.reserve(results.native_columns.size() + policy.usage.size());
    for (const auto & [entry, reported] : policy.usage) {
        std::uint64_t size = reported.size;
        if (reported.entry_type == static_cast<std::uint8_t>(kernel::entry_type::ts)) {
            const auto data = client::ts_disk_usage(client, entry, *request.transaction);
            if (!data) return data.error();
            if (*data > std::numeric_limits<std::uint64_t>::max() - size) return yvo_e_overflow;
            size += *data;
        }
        add_result(entry, size);
    }
    return yvo_e_ok;
}

void execute_show_disk_usage::add_result(const yvo::alias<> & entry, std::uint64_t size)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_int64, aggregation_type::none);
    append_int64_row(*column, static_cast<std::int64_t>(size));
    results.native_columns.insert_or_assign(make_column_identity(entry, "disk_usage"), std::move(column));
}

} // namespace yvo::query
