#include "client/requests/batch_queuing.hpp"

#include "client/requests/carrier_request.hpp"
#include "client/requests/operation_payload.hpp"
#include "errors/chord_error.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <cstring>
#include <type_traits>
#include <utility>

namespace yvo::client {

namespace {

boost::system::error_code unstable() noexcept
{
    return make_error_code(chord::error::unstable_ring);
}

// The group of the node that owns `id`, created empty (sized for its share
// of `expected`) on first use; null when no arc owns the id.
aliased_batch * owner_group(batch_token & token, const yvo::id & id, std::size_t expected)
{
    const auto & ring = token.transaction.ring;
    const auto owner = ring.find_successor(id);
    if (owner == ring.arcs.end()) return nullptr;
    auto [group, created] = token.groups.try_emplace(owner->center.reference);
    if (created) group->second.reserve(expected / ring.arcs.size());
    return &group->second;
}

// Room for one group per arc, so that groups do not move while they fill.
boost::system::error_code prepare_groups(batch_token & token)
{
    if (!token.transaction.ring.complete()) return unstable();
    token.groups.reserve(token.transaction.ring.arcs.size());
    return {};
}

constexpr bool typed_removal(std::uint32_t type) noexcept
{
    return type >= yvo_op_blob_remove && type <= yvo_op_timestamp_remove;
}

} // namespace

boost::system::error_code queue_operation_grouped(const std::string & alias,
                                                  const chord::chord_carrier_request & request,
                                                  batch_token & token, unsigned long expected)
{
    return queue_operation_grouped(std::string{alias}, chord::chord_carrier_request{request}, token,
                                   expected);
}

boost::system::error_code queue_operation_grouped(std::string && alias,
                                                  chord::chord_carrier_request && request,
                                                  batch_token & token, unsigned long expected)
{
    if (!token.transaction.ring.complete()) return unstable();
    aliased_batch * group = owner_group(token, request.target, expected);
    if (group == nullptr) return unstable();
    group->aliases.push_back(std::move(alias));
    group->requests.push_back(std::move(request));
    return {};
}

// Queues each request of `batch` into its owner's group, copied or moved.
template <typename Batch>
boost::system::error_code queue_into_groups(Batch && batch, batch_token & token, on_error_behaviour behaviour)
{
    if (auto error = prepare_groups(token)) return error;
    if (auto error =
            reserve_owner_groups(token, batch.requests.begin(), batch.requests.end(),
                                 [](const chord::chord_carrier_request & request) { return request.target; }))
        return error;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        aliased_batch * group = owner_group(token, batch.requests[i].target, batch.size());
        if (group == nullptr) {
            if (behaviour == on_error_behaviour::stop) return unstable();
            continue;
        }
        if constexpr (std::is_const_v<std::remove_reference_t<Batch>>) {
            group->aliases.push_back(batch.aliases[i]);
            group->requests.push_back(batch.requests[i]);
        } else {
            group->aliases.push_back(std::move(batch.aliases[i]));
            group->requests.push_back(std::move(batch.requests[i]));
        }
    }
    return {};
}

boost::system::error_code queue_operations_grouped(const aliased_batch & batch, batch_token & token,
                                                   on_error_behaviour behaviour)
{
    return queue_into_groups(batch, token, behaviour);
}

boost::system::error_code queue_operations_grouped(aliased_batch && batch, batch_token & token,
                                                   on_error_behaviour behaviour)
{
    return queue_into_groups(std::move(batch), token, behaviour);
}

boost::system::error_code queue_operations_grouped(std::span<yvo_operation_t> ops, chord::carrier_type flags,
                                                   batch_token & token, on_error_behaviour behaviour)
{
    if (ops.empty()) return {EINVAL, boost::system::generic_category()};
    if (auto error = prepare_groups(token)) return error;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        yvo_operation_t & op = ops[i];
        const auto name = get_alias(op);
        if (typed_removal(op.type)) {
            op.error = yvo_e_not_implemented;
            return make_error_code(chord::error::not_implemented);
        }
        protocol::opaque_payload payload;
        if (auto error = make_opaque_payload(op, token, name, payload)) {
            if (behaviour == on_error_behaviour::stop) return error;
            continue;
        }
        aliased_batch * group = owner_group(token, name.id, ops.size());
        if (group == nullptr) {
            if (behaviour == on_error_behaviour::stop) return unstable();
            continue;
        }
        append_carrier_request(*group, name.id, name.name, op, token.transaction.uuid, i, flags, payload);
    }
    return {};
}

boost::system::error_code queue_operations_ordered(std::span<yvo_operation_t> ops, chord::carrier_type flags,
                                                   batch_token & token, on_error_behaviour behaviour)
{
    if (ops.empty()) return {EINVAL, boost::system::generic_category()};
    auto & ordered = token.ordered_batch;
    ordered.reserve_more(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        yvo_operation_t & op = ops[i];
        const auto name = get_alias(op);
        if (op.type == yvo_op_remove_tag_links) {
            op.error = yvo_e_not_implemented;
            return make_error_code(chord::error::not_implemented);
        }
        protocol::opaque_payload payload;
        if (auto error = make_opaque_payload(op, token, name, payload)) {
            if (behaviour == on_error_behaviour::stop) return error;
            continue;
        }
        append_carrier_request(ordered, name.id, name.name, op, token.transaction.uuid, i, flags, payload);
        if (!typed_removal(op.type)) continue;

        // The entry's tag links go with it.
        const std::string suffix = tag_leaf_suffix(slice{op.alias, std::strlen(op.alias)});
        const protocol::common::remove_by_affix links{{}, {suffix.c_str(), suffix.size() + 1}, 2};
        auto [error, links_payload, owner] = protocol::serialize_as_payload(links);
        if (error) {
            if (behaviour == on_error_behaviour::stop) return error;
            continue;
        }
        token.buffers.push_back(std::move(owner));
        append_carrier_request(ordered, name.id, name.name, op, token.transaction.uuid, i, flags,
                               links_payload);
    }
    return {};
}

void append_carrier_request(aliased_batch & batch, const yvo::id & id, const std::string & alias,
                            const yvo_operation_t & op, const yvo::uuid & identity, unsigned long index,
                            chord::carrier_type flags, const protocol::opaque_payload & payload)
{
    batch.aliases.push_back(alias);
    chord::chord_carrier_request request;
    request.target = id;
    request.request_id = index;
    request.uuid = identity;
    request.carrier_type = op.type == yvo_op_has_tag ? flags | chord::carrier_type::tag_test : flags;
    request.marker = carrier_marker;
    request.payload = payload;
    request.properties_version = carrier_properties_format;
    batch.requests.push_back(std::move(request));
}

void update_results(std::span<yvo_operation_t> ops, yvo_error_t error) noexcept
{
    for (auto & op : ops)
        op.error = error;
}

void update_results(std::span<yvo_operation_t> ops, const aliased_batch & batch, yvo_error_t error) noexcept
{
    for (const auto & request : batch.requests)
        if (request.request_id < ops.size()) ops[request.request_id].error = error;
}

} // namespace yvo::client
