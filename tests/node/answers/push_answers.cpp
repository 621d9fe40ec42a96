#include "node/answers/aggregated_pushes.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/push_checks.hpp"
#include "node/engine/unmodelled_request.hpp"

#include "errors/map_error.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <algorithm>
#include <shared_mutex>
#include <utility>

namespace yvo::test_node {
namespace {

// A push's rows go to the receiving node's store (the owner of the shard
// entry the request is routed by); those of an aggregated table go to its
// window. A stamped push opens its transaction on the node, as a stamped
// write does.
void serve_push(const chord::chord_carrier_request & request, answer_context & context,
                chord::chord_carrier_reply & reply)
{
    push_store & pushes = context.data.pushes.at(context.node);
    const auto refuse = [&](yvo_error_t refused) {
        pushes.log_refused(request, refused);
        reply.result.error = client::map_error(refused);
    };
    // A payload beyond the node's incoming buffer never reaches a node whole.
    if (request.payload.size > context.data.shared_ring.values.server_max_in_buf_size)
        return refuse(yvo_e_network_inbuf_too_small);
    if (auto & countdown = context.faults.refused_push_at; countdown != 0 && --countdown == 0)
        return refuse(context.faults.refused_push_error);
    if (auto & dropped = context.faults.drop_column_before_push) {
        context.data.tables.alter(dropped->table, [&](table_store::definition & table) {
            std::erase_if(table.columns, [&](const auto & column) { return column.name == dropped->column; });
        });
        dropped.reset();
    }
    // A push the node would not take stores nothing and opens nothing. Its
    // rows are written under the definition they were checked against.
    const std::shared_lock lifetime{context.data.table_lifetimes};
    auto message = pushes.decoding_room();
    bool empties = false;
    if (!pushes.discards()) {
        if (const auto refused = check_push(request, context.data.tables, message, empties))
            return refuse(refused);
        context.pushed_table = message.table;
        // A node keeps one entry under a name: a blob or an integer put
        // under a bucket's name takes no rows.
        if (context.entries().with_contents(
                [&](const entry_store::contents & store) { return store.entries.contains(message.shard); }))
            return refuse(yvo_e_incompatible_type);
        try {
            prepare_aggregated_push(context, message);
        } catch (const unmodelled_request &) {
            pushes.log_refused(request, yvo_e_not_implemented);
            throw;
        }
    }
    const bool stamped = !(request.uuid == yvo::uuid{});
    const std::string key = stamped ? transaction_key(request.uuid) : std::string{};
    if (stamped)
        context.entries().with_contents([&](entry_store::contents & contents) { contents.open.insert(key); });
    // A truncation of no row of the present bucket by a transaction that
    // empties an earlier bucket of the table is that move's hold of the
    // bucket it writes the shard into. The node's plain choice: it knows the
    // transaction's other changes on every node of the ring (the earlier
    // bucket may lie on another node), as the transaction's participants
    // are known to a cluster.
    const bool holds_present =
        stamped && !empties && message.number == protocol::ts::batch_push_truncate::number &&
        message.timestamps.empty() && std::ranges::any_of(context.data.pushes, [&](const push_store & node) {
            return node.moves_table(key, message.table);
        });
    reply.result.error = client::map_error(
        pushes.apply(request, std::move(message), context.data.snapshots, key, empties, holds_present));
}

} // namespace

void add_push_answers(answer_table & table)
{
    table.add(protocol::ts::batch_push::number, serve_push, answer_scope::in_writing_turn);
    table.add(protocol::ts::batch_push_truncate::number, serve_push, answer_scope::in_writing_turn);
    table.add(protocol::ts::batch_push_async::number, serve_push, answer_scope::in_writing_turn);
}

} // namespace yvo::test_node
