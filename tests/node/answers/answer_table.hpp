#pragma once

// How a carried request finds the family that answers it: every family adds
// its answers to one table, keyed by the number of the protocol message the
// request carries. A message that no family answers gets "not implemented".

#include "errors/map_error.hpp"
#include "node/faults.hpp"
#include "node/session_login.hpp"
#include "node/stores/stores.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/payload_header.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

// What an answer sees of the node that gives it: the stores it answers from
// and the node's fault switches. The answers run side by side, a node's
// connections' too, only where each is `beside_others`; a node whose switches
// are set answers one request at a time (test_node.cpp).
struct answer_context
{
    std::size_t node;
    const chord::node_info & self;
    stores & data;
    node_faults & faults;
    // The bytes the reply's content views; they live until the reply is sent.
    std::string & content;
    // Whom the session logged in as; none when the nodes require no login
    // (nothing is checked then).
    const session_login * login = nullptr;
    // The request's place in the list it came in (0 for a request sent
    // alone). Its id is the client's to choose, unique to each request
    // sent: the switches that pick a request of a list (faults.hpp) and the
    // replies a test prepared for it (set_replay) go by its place.
    std::size_t place = 0;
    // The single entry this request makes for the session's user, as the
    // privilege check found it (request_rights.hpp): its maker then holds it.
    std::string made_entry{};
    // The table a push writes into, as its answer decoded it: what the push
    // keeps from earlier rollbacks (later_writes.hpp) is read from here, not
    // from the request decoded once more. Empty where the answer decoded
    // nothing.
    std::string pushed_table{};

    entry_store & entries() const { return data.entries.at(node); }
};

// Sets the result of `reply`, which comes with the node, request id and
// uuid filled in. A request whose message does not decode is the answer's to
// refuse (the entries answer "invalid argument").
using carrier_answer = void (*)(const chord::chord_carrier_request & request, answer_context & context,
                                chord::chord_carrier_reply & reply);

// Whether an answer may run while others answer, on its own node's other
// connections too. `beside_others`: it reads or changes only its own node's
// stores (a replica read the owner's) and the cluster stores that lock
// themselves, each in one locked call, and its own node's fault switches
// (one request at a time while they are set); or it is a commit, which writes every
// node's part of its transaction one store at a time while reads go on, as
// a cluster's nodes answer stamped reads from the states they keep
// (read_snapshots.hpp), and runs after the commit before it (the stores'
// `commit_order`). `alone` (every answer unless it says so): it changes
// several nodes' stores together (a table's definition), or the ring.
// `in_writing_turn`: as `beside_others`, but a request at a time among its
// node's answers of that scope (the pushes): each of a list's items takes
// its store's lock alone, and threads that took it item by item in turn
// spent their time handing the lock and the store's memory from core to
// core, where one thread at a time does the same work at once.
enum class answer_scope : std::uint8_t
{
    alone,
    beside_others,
    in_writing_turn,
};

class answer_table
{
  public:
    // Throws std::logic_error when an answer for `number` is already in.
    void add(std::uint16_t number, carrier_answer answer, answer_scope scope = answer_scope::alone);
    carrier_answer find(std::uint16_t number) const noexcept;
    // `alone` for a message no answer serves.
    answer_scope scope(std::uint16_t number) const noexcept;

  private:
    struct entry
    {
        carrier_answer answer;
        answer_scope scope;
    };
    std::map<std::uint16_t, entry> answers_;
};

// The table of every family's answers (answers/families.cpp), built once.
const answer_table & all_answers();

// The number of the protocol message a carried request holds; 0 when it is
// too short to hold one.
std::uint16_t carried_message_number(const chord::chord_carrier_request & request) noexcept;

// The name a request's message begins with, behind its header (an entry's,
// a table's; without its terminating zero); nothing when it does not
// decode.
std::optional<std::string> leading_alias(const chord::chord_carrier_request & request);

// Reads the message a request carries behind its header; false when the
// request carries another message or it does not decode.
template <typename Message>
bool decode_carried(const chord::chord_carrier_request & request, Message & message)
{
    serialization::read_view input{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    protocol::payload_header header;
    if (serialization::decode(input, header) || header.number != Message::number) return false;
    return !serialization::decode(input, message);
}

// decode_carried, with a request whose message does not decode refused as an
// invalid argument.
template <typename Message>
bool decode_or_refuse(const chord::chord_carrier_request & request, Message & message,
                      chord::chord_carrier_reply & reply)
{
    if (decode_carried(request, message)) return true;
    reply.result.error = client::map_error(yvo_e_invalid_argument);
    return false;
}

// `answer`, then the content faults of the node (faults.hpp).
template <carrier_answer answer>
void with_content_faults(const chord::chord_carrier_request & request, answer_context & context,
                         chord::chord_carrier_reply & reply)
{
    answer(request, context, reply);
    const node_faults & faults = context.faults;
    if (faults.failed_status.failed()) {
        reply.result.error = faults.failed_status;
        context.content.clear();
    }
    if (context.content.size() > faults.content_limit) context.content.resize(faults.content_limit);
    context.content += faults.extra_content;
}

// The wire form of `value`, as the reply's content.
template <typename T> void encode_content(const T & value, std::string & content)
{
    std::vector<std::uint8_t> scratch_area(1 << 16);
    serialization::scratch_view scratch{scratch_area.data(), scratch_area.size()};
    serialization::message_buffer_list list;
    serialization::codec<T>::encode(list, scratch, value);
    content.clear();
    for (const auto & piece : list)
        content.append(static_cast<const char *>(piece.data()), piece.size());
}

// The answer of the family that serves the carried message; "not
// implemented" when none does.
chord::chord_carrier_reply answer_carrier(const answer_table & table,
                                          const chord::chord_carrier_request & request,
                                          answer_context & context);

} // namespace yvo::test_node
