#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

#include "errors/map_error.hpp"
#include "serialization/protocol/decode_payload.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <string>

// The maintenance family: trim and repair of a table's stored data over a
// time range. A node changes nothing; it answers the counters a test set
// (zero counters otherwise) so that the client's folding can be checked.

namespace yvo::test_node {
namespace {

template <typename Message, std::size_t Counters>
void serve_counters(const chord::chord_carrier_request & request, answer_context & context,
                    chord::chord_carrier_reply & reply)
{
    Message message;
    serialization::read_view payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    if (protocol::decode_payload(payload, message)) {
        reply.result.error = client::map_error(yvo_e_invalid_argument);
        return;
    }
    context.content = context.data.maintenance.reply(Message::number, std::string(Counters, '\0'));
    reply.result.content = boost::asio::const_buffer{context.content.data(), context.content.size()};
    if (const auto id = context.data.maintenance.reply_id(context.node)) reply.request_id = *id;
}

} // namespace

void add_maintenance_answers(answer_table & table)
{
    table.add(protocol::ts::trim::number, with_content_faults<serve_counters<protocol::ts::trim, 2>>);
    table.add(protocol::ts::repair::number, with_content_faults<serve_counters<protocol::ts::repair, 6>>);
}

} // namespace yvo::test_node
