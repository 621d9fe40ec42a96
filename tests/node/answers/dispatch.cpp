#include "node/answers/dispatch.hpp"

#include "node/answers/answer_table.hpp"
#include "node/answers/ring_answers.hpp"

namespace yvo::test_node {

namespace {

// The answer, or in its place what the fault says: a failing status (the
// request is not applied, as a node that refuses it would), or one content
// byte more.
chord::chord_carrier_reply faulty_answer(const carried_reply_fault & fault, const chord::chord_carrier_request & request,
                                         answer_context & context)
{
    if (fault.kind == carried_fault::status) {
        chord::chord_carrier_reply reply;
        reply.node = context.self;
        reply.request_id = request.request_id;
        reply.uuid = request.uuid;
        reply.result.error = fault.status;
        return reply;
    }
    auto reply = answer_carrier(all_answers(), request, context);
    if (fault.kind == carried_fault::extra_byte) {
        context.content.push_back('\x01');
        reply.result.content_buffers.assign(1, boost::asio::buffer(context.content));
    }
    return reply;
}

} // namespace

chord::chord_message answer_message(stores & data, fault_switches & faults, std::size_t node,
                                    const chord::chord_message & request, std::vector<std::string> & contents)
{
    const auto & self = data.shared_ring.nodes.at(node);
    node_faults & switches = faults.nodes.at(node);
    contents.clear();
    if (const auto * single = std::get_if<chord::chord_carrier_request>(&request)) {
        // A request sent straight to a node is the node's to serve, whoever
        // owns its target.
        const bool direct = (static_cast<std::uint16_t>(single->carrier_type) & 0x3F) == 0x0A;
        if (!direct)
            if (auto refused = check_ownership(data.shared_ring, faults, node, *single)) return std::move(*refused);
        contents.resize(1);
        answer_context context{node, self, data, switches, contents.front()};
        const carried_reply_fault fault = switches.carried.take();
        if (fault.kind == carried_fault::arc) return data.shared_ring.arc_of(node);
        auto reply = faulty_answer(fault, *single, context);
        if (fault.kind == carried_fault::bare_result) return std::move(reply.result);
        return reply;
    }
    // The items of a list are not checked against the ring: a list goes to
    // the node that owns every item.
    if (const auto * batch = std::get_if<std::vector<chord::chord_carrier_request>>(&request)) {
        // Sized once: the replies view the strings in place.
        contents.resize(batch->size());
        std::vector<chord::chord_carrier_reply> replies;
        replies.reserve(batch->size());
        for (std::size_t i = 0; i < batch->size(); ++i) {
            answer_context context{node, self, data, switches, contents[i]};
            const carried_reply_fault fault = switches.carried.take();
            replies.push_back(faulty_answer(fault, (*batch)[i], context));
        }
        return replies;
    }
    return answer_chord(data.shared_ring, faults, node, request);
}

std::uint16_t carried_message_number(const chord::chord_message & request) noexcept
{
    const auto * carried = std::get_if<chord::chord_carrier_request>(&request);
    return carried == nullptr ? 0 : carried_message_number(*carried);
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
