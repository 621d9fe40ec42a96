#include "client/readers/raw_table.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/ring/node_info_text.hpp"
#include "errors/map_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"

#include <exception>
#include <shared_mutex>

namespace yvo::client {
namespace {

boost::asio::const_buffer alias_bytes(const alias<const char *> & table) noexcept
{
    return {table.name, std::char_traits<char>::length(table.name) + 1};
}

// The cached ring map, fetched under the ring's lock.
std::pair<yvo_error_t, chord::map> current_map(node_client_base & handle)
{
    const std::unique_lock lock{handle.ring().mutex};
    auto fetched = handle.fetch_map(false);
    if (fetched.first == yvo_e_ok && fetched.second.arcs.empty()) {
        log::emit(log::level::error, "could not determine any node in cluster, ring size: {}", 0);
        fetched.first = yvo_e_unstable_cluster;
    }
    return fetched;
}

// Whether a walk may find a node's group already filled: a broadcast sends
// one request per node, a put one request per chunk to the same nodes.
enum class existing_group : bool
{
    refuse,
    reuse,
};

// Files one request carrying `payload` for every node of `ring`, starting at
// the centre of its first arc and following the ring back to it.
yvo_error_t walk_ring(batch_token & batch, const chord::map & ring, const protocol::opaque_payload & payload,
                      std::uint64_t index, existing_group existing, bool index_by_position)
{
    const chord::node_info start = ring.arcs.front().center;
    chord::node_info node = start;
    for (std::uint64_t position = 0;; ++position) {
        auto [group, created] = batch.groups.try_emplace(node.reference);
        if (!created && existing == existing_group::refuse) return yvo_e_internal_local;
        chord::chord_carrier_request request;
        request.node = node;
        request.target = node.reference;
        request.request_id = index_by_position ? position : index;
        request.uuid = batch.transaction.uuid;
        request.carrier_type = chord::carrier_type::ring_walk;
        request.marker = carrier_marker;
        request.payload = payload;
        request.properties_version = carrier_properties_format;
        group->second.aliases.emplace_back();
        group->second.requests.push_back(std::move(request));

        if (!ring.next_node(node)) {
            log::emit(log::level::error, "could not determine the follower in cluster after the node {}",
                      node);
            return yvo_e_unstable_cluster;
        }
        if (node.reference == start.reference) return yvo_e_ok;
    }
}

// The message once serialized, its bytes kept alive by the batch.
template <typename Message>
std::pair<yvo_error_t, protocol::opaque_payload> serialize_into(batch_token & batch, const Message & message)
{
    auto [error, payload, owner] = protocol::serialize_as_payload(message);
    if (error) return {map_error(error, yvo_e_origin_system_local), {}};
    batch.buffers.push_back(std::move(owner));
    return {yvo_e_ok, payload};
}

// Sends `message` once to every node of the ring and folds the replies.
template <typename Message, typename Policy>
yvo_error_t run_grouped(node_client_base & handle, const transaction_token & token, const Message & message,
                        Policy & policy)
{
    batch_token batch{token};
    const auto [fetched, ring] = current_map(handle);
    if (fetched != yvo_e_ok) return fetched;
    const auto [serialized, payload] = serialize_into(batch, message);
    if (serialized != yvo_e_ok) return serialized;
    if (const yvo_error_t walked = walk_ring(batch, ring, payload, 0, existing_group::refuse, true);
        walked != yvo_e_ok)
        return walked;
    return handle.invalidate_on_error(run_requests_grouped(handle, batch, policy));
}

std::pair<yvo_error_t, transaction_token> token_for(node_client_base & handle, const yvo::id & id)
{
    std::pair<yvo_error_t, transaction_token> token;
    token.first = token.second.initialize(handle, id, ring_mapping::cached, uuid_generation::generate);
    return token;
}

yvo_error_t close_raw_table_data_iteration(node_client_base & handle, yvo::uuid uuid, bool all)
{
    if (!all && uuid == yvo::uuid{}) return yvo_e_invalid_iterator;
    const auto [initialized, token] = token_for(handle, yvo::id{});
    if (initialized != yvo_e_ok) return initialized;
    only_check_error_batch_policy policy{handle.perf(), true};
    const yvo_error_t closed =
        run_grouped(handle, token, protocol::ts::raw_table_data_iteration_close{uuid}, policy);
    return is_failure(closed) ? closed : yvo_e_ok;
}

} // namespace

boost::system::error_code ts_get_raw_table_keys_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        record_profile(tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        persistence::raw_table_key_list found;
        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = serialization::decode(content, found)) {
            log::emit(log::level::error, "could not deserialize raw table keys: {}", error.message());
            return error;
        }
        const std::lock_guard lock{mutex};
        keys.insert(keys.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return {};
}

boost::system::error_code ts_raw_table_data_iteration_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        record_profile(tracker, reply.result);
        if (reply.request_id >= results.size())
            return persistence::make_error_code(persistence::error::invalid_argument);
        const std::lock_guard lock{mutex};
        const auto & status = reply.result.error;
        if (status.failed()) {
            if (detail::is_iterator_end(status) || (ignore_missing && detail::is_not_found(status))) continue;
            return status;
        }
        const auto & content = reply.result.content;
        results[reply.request_id] =
            yvo::buffer{slice{static_cast<const std::uint8_t *>(content.data()), content.size()}};
    }
    return {};
}

raw_table_iterator::~raw_table_iterator()
{
    // A handle that is closing frees its iterators after it stopped being
    // valid: its connections are going away, and with them the cursors.
    if (!(uuid == yvo::uuid{}) && node_client_base::valid(handle)) {
        try {
            (void)close_raw_table_data_iteration(*handle, uuid, false);
        } catch (const std::exception & error) {
            log::emit(log::level::error, "could not close raw table data iteration: {}", error.what());
        } catch (...) {
            log::emit(log::level::error, "could not close raw table data iteration: got unknown exception");
        }
    }
    validity = dead_word;
}

yvo_error_t raw_table_iterator::next(yvo_raw_table_serialized_chunk_t ** chunks, std::uint64_t * count)
{
    if (uuid == yvo::uuid{}) return yvo_e_invalid_iterator;
    const auto [initialized, token] = token_for(*handle, yvo::id{});
    if (initialized != yvo_e_ok) return initialized;

    ts_raw_table_data_iteration_batch_policy policy{handle->perf()};
    policy.results.resize(token.ring.arcs.size());
    policy.uuid = uuid;
    const yvo_error_t stepped =
        run_grouped(*handle, token, protocol::ts::raw_table_data_iteration_next{uuid}, policy);
    if (is_failure(stepped)) return stepped;
    if (!detail::has_data(policy.results)) {
        *chunks = nullptr;
        *count = 0;
        return yvo_e_iterator_end;
    }
    detail::publish_batches(*handle, std::move(policy.results), chunks, count);
    return yvo_e_ok;
}

yvo_error_t ts_put_raw_table_data(node_client_base & handle, const alias<const char *> & table,
                                  persistence::raw_table_options options,
                                  std::span<const yvo_raw_table_serialized_chunk_t> chunks)
{
    for (const auto & chunk : chunks)
        if (chunk.data == nullptr && chunk.size != 0) return yvo_e_invalid_argument;

    const auto [initialized, token] = token_for(handle, table.id);
    if (initialized != yvo_e_ok) return initialized;
    // Raw data is written only into a single-node cluster.
    if (token.ring.arcs.size() != 1) return yvo_e_invalid_argument;

    batch_token batch{token};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        protocol::ts::raw_table_put_data message;
        message.alias = alias_bytes(table);
        message.flag = options.flag;
        if (chunks[i].size != 0) message.data = {chunks[i].data, static_cast<std::size_t>(chunks[i].size)};
        const auto [fetched, ring] = current_map(handle);
        if (fetched != yvo_e_ok) return fetched;
        const auto [serialized, payload] = serialize_into(batch, message);
        if (serialized != yvo_e_ok) return serialized;
        if (const yvo_error_t walked = walk_ring(batch, ring, payload, i, existing_group::reuse, false);
            walked != yvo_e_ok)
            return walked;
    }
    only_check_error_batch_policy policy{handle.perf(), false};
    return handle.invalidate_on_error(run_requests_grouped(handle, batch, policy));
}

yvo_error_t ts_get_raw_table_keys(node_client_base & handle, const alias<const char *> & table, bool flag,
                                  yvo_raw_table_key_t ** keys, std::uint64_t * count)
{
    const auto [initialized, token] = token_for(handle, table.id);
    if (initialized != yvo_e_ok) return initialized;
    ts_get_raw_table_keys_batch_policy policy{handle.perf()};
    const yvo_error_t listed =
        run_grouped(handle, token, protocol::ts::raw_table_get_keys{alias_bytes(table), flag}, policy);
    if (is_failure(listed)) return listed;
    detail::publish_keys(handle, std::move(policy.keys), keys, count);
    return yvo_e_ok;
}

yvo_error_t ts_raw_table_data_iteration_begin(node_client_base & handle, const alias<const char *> & table,
                                              persistence::raw_table_options options, std::uint64_t parameter,
                                              yvo_raw_table_iterator_internal ** it)
{
    const auto [initialized, token] = token_for(handle, table.id);
    if (initialized != yvo_e_ok) return initialized;
    only_check_error_batch_policy policy{handle.perf(), false};
    const protocol::ts::raw_table_data_iteration_begin message{alias_bytes(table), options.flag, token.uuid,
                                                               parameter};
    const yvo_error_t begun = run_grouped(handle, token, message, policy);
    if (is_failure(begun)) {
        (void)close_raw_table_data_iteration(handle, token.uuid, false);
        return begun;
    }
    auto iterator = std::make_unique<yvo_raw_table_iterator_internal>(handle, token.uuid);
    yvo_raw_table_iterator_internal * const key = iterator.get();
    *it = key;
    handle.objects().track(key, any_unique_ptr{std::move(iterator)}, "raw table iterator");
    return yvo_e_ok;
}

yvo_error_t ts_raw_table_data_iteration_close_all(node_client_base & handle)
{
    return close_raw_table_data_iteration(handle, yvo::uuid{}, true);
}

} // namespace yvo::client
