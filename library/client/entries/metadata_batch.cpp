#include "client/entries/metadata_batch.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/kernel/search_result.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace yvo::client {
namespace {

bool entry_missing(const boost::system::error_code & status)
{
    return status == kernel::make_error_code(kernel::error::not_found) ||
           status == persistence::make_error_code(persistence::error::not_found);
}

} // namespace

boost::system::error_code get_metadata_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    const tbb::queuing_mutex::scoped_lock lock{mutex};
    output->reserve(output->size() + replies.size());
    for (const auto & reply : replies) {
        record_profile(*tracker, reply.result);
        if (reply.result.error.failed()) {
            if (entry_missing(reply.result.error)) continue;
            return reply.result.error;
        }
        kernel::entry_metadata record;
        serialization::read_view payload{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = serialization::decode(payload, record)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        output->push_back(std::move(record));
    }
    return {};
}

yvo_error_t get_metadata(node_client_base & handle, const transaction_token & token,
                         const std::vector<std::string> & aliases,
                         std::vector<kernel::entry_metadata> & result)
{
    batch_token batch{token};
    for (const auto & alias : aliases) {
        const yvo::id id = compute_alias_id(alias);
        protocol::common::get_metadata request;
        request.name = boost::asio::const_buffer{alias.c_str(), alias.size() + 1};
        auto [error, carrier, owner] = make_carrier_request(id, request, chord::request_properties{}, 0,
                                                            token.uuid, chord::carrier_type::none);
        if (error) return map_error(error, yvo_e_origin_system_local);
        batch.buffers.push_back(std::move(owner));
        if (const auto queued = queue_operation_grouped(alias, carrier, batch, aliases.size()))
            return map_error(queued, yvo_e_origin_system_local);
    }

    result.clear();
    result.reserve(aliases.size());
    if (aliases.empty()) return yvo_e_ok;
    get_metadata_batch_policy policy{&handle.perf(), &result};
    const auto error = run_requests_grouped(handle, batch, policy);
    return error.failed() ? map_error(error, yvo_e_origin_system_remote) : yvo_e_ok;
}

yvo_error_t get_metadata(node_client_base & handle, const transaction_token & token,
                         const std::vector<std::string> & aliases,
                         std::vector<kernel::search_result> & result)
{
    std::vector<kernel::entry_metadata> records;
    const yvo_error_t code = get_metadata(handle, token, aliases, records);
    if (is_failure(code)) return code;
    result.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        result[i].alias = yvo::buffer{slice{records[i].alias.data(), records[i].alias.size()}};
        result[i].type = records[i].type;
    }
    std::sort(result.begin(), result.end());
    return yvo_e_ok;
}

} // namespace yvo::client
