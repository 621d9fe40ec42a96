#include "node/answers/dispatch.hpp"

#include "node/answers/answer_table.hpp"
#include "node/answers/ring_answers.hpp"
#include "node/answers/user_rights.hpp"

#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"
#include "serialization/protocol/ts/raw_table.hpp"

#include <algorithm>

namespace yvo::test_node {

namespace {

chord::chord_carrier_reply failed_carrier_reply(const chord::chord_carrier_request & request,
                                                answer_context & context,
                                                const boost::system::error_code & status)
{
    chord::chord_carrier_reply reply;
    reply.node = context.self;
    reply.request_id = request.request_id;
    reply.uuid = request.uuid;
    reply.result.error = status;
    return reply;
}

// The answer, or in its place what the fault says: a failing status (the
// request is not applied, as a node that refuses it would), one content
// byte more, or another request id.
chord::chord_carrier_reply faulty_answer(const carried_reply_fault & fault,
                                         const chord::chord_carrier_request & request,
                                         answer_context & context)
{
    if (fault.kind == carried_fault::status) return failed_carrier_reply(request, context, fault.status);
    auto reply = answer_carrier(all_answers(), request, context);
    if (fault.kind == carried_fault::extra_byte) {
        context.content.push_back('\x01');
        reply.result.content_buffers.assign(1, boost::asio::buffer(context.content));
    }
    if (fault.kind == carried_fault::wrong_request_id) reply.request_id += 1000;
    return reply;
}

// The carried fault that the request carrying `number` meets, spending it.
// One content byte more makes an answer the client can tell is malformed
// only where the content has a form to break: a raw table's chunk is taken
// whole, so a byte more there is another chunk, one a node may well hold,
// and the fault passes that answer by unspent.
carried_reply_fault take_carried_fault(carried_reply_fault & faults, std::uint16_t number) noexcept
{
    if (faults.kind == carried_fault::extra_byte &&
        number == protocol::ts::raw_table_data_iteration_next::number)
        return {};
    return faults.take(number);
}

// The prepared answer of a replayed message (faults.hpp), else the answer
// with its fault. The prepared bytes outlive the reply: the cluster keeps
// every replay a test set until it ends, since a test may change the switch
// while a reply is still on its way.
chord::chord_carrier_reply replayed_or_faulty_answer(const carried_reply_fault & fault,
                                                     const chord::chord_carrier_request & request,
                                                     answer_context & context)
{
    const std::uint16_t number = carried_message_number(request);
    if (const auto keyed = context.faults.replayed_by_payload.find(number);
        keyed != context.faults.replayed_by_payload.end()) {
        const auto found =
            keyed->second->find(std::string{reinterpret_cast<const char *>(request.payload.data),
                                            static_cast<std::size_t>(request.payload.size)});
        if (found != keyed->second->end()) {
            auto reply = failed_carrier_reply(request, context, {});
            reply.result.content_buffers.assign(1, boost::asio::buffer(found->second));
            return reply;
        }
    }
    const auto replay = context.faults.replayed.find(number);
    if (replay == context.faults.replayed.end() || replay->second->empty()) {
        auto reply = faulty_answer(fault, request, context);
        if (const auto kept = context.faults.recorded.find(number); kept != context.faults.recorded.end()) {
            std::string & content = kept->second.emplace_back();
            for (const auto & piece : reply.result.content_buffers)
                content.append(static_cast<const char *>(piece.data()), piece.size());
        }
        return reply;
    }
    auto reply = failed_carrier_reply(request, context, {});
    const auto & contents = *replay->second;
    const std::uint64_t served = context.faults.replays_served[number]++;
    reply.result.content_buffers.assign(1, boost::asio::buffer(contents[served % contents.size()]));
    return reply;
}

// Whether `node` keeps a copy of what `owner` owns: the owner and its next
// present nodes, as many as the replication factor asks (at least one).
bool holds_copy(const ring & shared_ring, std::size_t node, std::size_t owner)
{
    const std::uint64_t copies = std::max<std::uint64_t>(shared_ring.values.replication_factor, 1);
    std::size_t at = owner;
    for (std::uint64_t i = 0; i < copies && i < shared_ring.nodes.size(); ++i) {
        if (at == node) return true;
        do
            at = (at + 1) % shared_ring.nodes.size();
        while (!shared_ring.present(at) && at != owner);
    }
    return false;
}

// Whether `node` answers one item of a list: one sent straight to it, a
// read that a copy it keeps may serve, or one whose target it owns. An
// unstable ring is the whole list's answer, not an item's.
bool serves_item(const ring & shared_ring, const fault_switches & faults, std::size_t node,
                 const chord::chord_carrier_request & item)
{
    const auto carried_kind = static_cast<std::uint16_t>(item.carrier_type) & 0x3F;
    if (carried_kind == 0x0A) return true;
    const std::size_t owner = shared_ring.owner_of(item.target);
    if (carried_kind == 0x02 && !faults.unstable_ring) return holds_copy(shared_ring, node, owner);
    return owner == node;
}

} // namespace

chord::chord_message answer_message(stores & data, fault_switches & faults, std::size_t node,
                                    const chord::chord_message & request, std::vector<std::string> & contents,
                                    const session_login * login)
{
    const auto & self = data.shared_ring.nodes.at(node);
    node_faults & switches = faults.nodes.at(node);
    // Emptied, not dropped: an answer written into its string reuses the
    // room an earlier, large one left.
    for (auto & content : contents)
        content.clear();
    if (const auto * single = std::get_if<chord::chord_carrier_request>(&request)) {
        // A request sent straight to a node is the node's to serve, whoever
        // owns its target.
        const auto carried_kind = static_cast<std::uint16_t>(single->carrier_type) & 0x3F;
        const bool direct = carried_kind == 0x0A;
        // A read that a replica may serve is served by every node keeping a
        // copy, from the owner's store: the copies are always in step here,
        // unless a node is told to answer as a stale one.
        std::size_t serving = node;
        const bool replica_read =
            carried_kind == 0x02 && !faults.unstable_ring &&
            holds_copy(data.shared_ring, node, data.shared_ring.owner_of(single->target));
        if (replica_read)
            serving = data.shared_ring.owner_of(single->target);
        else if (!direct)
            if (auto refused = check_ownership(data.shared_ring, faults, node, *single))
                return std::move(*refused);
        contents.resize(1);
        answer_context context{serving, self, data, switches, contents.front(), login};
        if (replica_read && switches.stale_replica_reads != 0) {
            --switches.stale_replica_reads;
            return failed_carrier_reply(*single, context, client::map_error(yvo_e_alias_not_found));
        }
        const carried_reply_fault fault =
            take_carried_fault(switches.carried, carried_message_number(*single));
        if (fault.kind == carried_fault::arc) return data.shared_ring.arc_short_of(node, single->target);
        auto reply = replayed_or_faulty_answer(fault, *single, context);
        if (fault.kind == carried_fault::bare_result) return std::move(reply.result);
        return reply;
    }
    // Each item of a list is the node's to serve only when it owns the
    // item's target (a client whose ring view is stale sends it elsewhere):
    // the others are answered "wrong peer", unapplied.
    if (const auto * batch = std::get_if<std::vector<chord::chord_carrier_request>>(&request)) {
        // Sized once: the replies view the strings in place.
        contents.resize(batch->size());
        std::vector<chord::chord_carrier_reply> replies;
        replies.reserve(batch->size());
        for (std::size_t i = 0; i < batch->size(); ++i) {
            answer_context context{node, self, data, switches, contents[i], login, i};
            if (!serves_item(data.shared_ring, faults, node, (*batch)[i])) {
                replies.push_back(
                    failed_carrier_reply((*batch)[i], context, make_error_code(chord::error::wrong_peer)));
                continue;
            }
            const carried_reply_fault fault =
                take_carried_fault(switches.carried, carried_message_number((*batch)[i]));
            replies.push_back(replayed_or_faulty_answer(fault, (*batch)[i], context));
        }
        return replies;
    }
    // A node's stop is the administrator's (user_rights.hpp).
    if (login != nullptr && std::holds_alternative<chord::chord_request_node_stop>(request)) {
        contents.resize(1);
        answer_context context{node, self, data, switches, contents.front(), login};
        const auto who = asking_user(context);
        if (!who || !administers(*who)) {
            protocol::result refused;
            refused.error = client::map_error(yvo_e_access_denied);
            return refused;
        }
    }
    return answer_chord(data.shared_ring, faults, node, request);
}

bool answers_side_by_side(const chord::chord_message & request)
{
    const auto beside = [](const chord::chord_carrier_request & item) {
        return all_answers().scope(carried_message_number(item)) != answer_scope::alone;
    };
    if (const auto * single = std::get_if<chord::chord_carrier_request>(&request)) return beside(*single);
    if (const auto * batch = std::get_if<std::vector<chord::chord_carrier_request>>(&request))
        return !batch->empty() && std::all_of(batch->begin(), batch->end(), beside);
    // A stamp changes nothing but the stamp clock, which counts by itself:
    // a transaction or a read that takes one does not wait for the reads
    // the nodes are answering.
    return std::holds_alternative<chord::chord_request_ping>(request) ||
           std::holds_alternative<chord::chord_request_get_successor_of>(request) ||
           std::holds_alternative<chord::chord_request_timestamp>(request);
}

bool answers_in_writing_turn(const chord::chord_message & request)
{
    const auto in_turn = [](const chord::chord_carrier_request & item) {
        return all_answers().scope(carried_message_number(item)) == answer_scope::in_writing_turn;
    };
    if (const auto * single = std::get_if<chord::chord_carrier_request>(&request)) return in_turn(*single);
    if (const auto * batch = std::get_if<std::vector<chord::chord_carrier_request>>(&request))
        return !batch->empty() && std::all_of(batch->begin(), batch->end(), in_turn);
    return false;
}

std::uint16_t carried_message_number(const chord::chord_message & request) noexcept
{
    const auto * carried = std::get_if<chord::chord_carrier_request>(&request);
    return carried == nullptr ? 0 : carried_message_number(*carried);
}

std::uint16_t listed_message_number(const chord::chord_message & request) noexcept
{
    if (const auto * list = std::get_if<std::vector<chord::chord_carrier_request>>(&request))
        return list->empty() ? 0 : carried_message_number(list->front());
    return carried_message_number(request);
}

void drop_last_reply(chord::chord_message & reply)
{
    if (auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply);
        replies && !replies->empty())
        replies->pop_back();
}

void repeat_last_reply(chord::chord_message & reply)
{
    if (auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply);
        replies && !replies->empty())
        replies->push_back(replies->back());
}

void keep_first_reply_alone(chord::chord_message & reply)
{
    if (auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply);
        replies && !replies->empty()) {
        chord::chord_carrier_reply first = std::move(replies->front());
        reply = std::move(first);
    }
}

} // namespace yvo::test_node
