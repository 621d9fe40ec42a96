#include "node/answers/answer_table.hpp"

#include "node/answers/alias_text.hpp"
#include "node/answers/later_writes.hpp"
#include "node/answers/request_rights.hpp"
#include "node/answers/unended_creations.hpp"
#include "node/engine/unmodelled_request.hpp"

#include "errors/map_error.hpp"
#include "serialization/byte_string_codec.hpp"

#include <boost/asio/buffer.hpp>
#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

namespace yvo::test_node {

void answer_table::add(std::uint16_t number, carrier_answer answer, answer_scope scope)
{
    if (!answers_.emplace(number, entry{answer, scope}).second)
        throw std::logic_error(fmt::format("two answers for protocol message {}", number));
}

carrier_answer answer_table::find(std::uint16_t number) const noexcept
{
    const auto found = answers_.find(number);
    return found == answers_.end() ? nullptr : found->second.answer;
}

answer_scope answer_table::scope(std::uint16_t number) const noexcept
{
    const auto found = answers_.find(number);
    return found == answers_.end() ? answer_scope::alone : found->second.scope;
}

std::uint16_t carried_message_number(const chord::chord_carrier_request & request) noexcept
{
    if (request.payload.size < 2) return 0;
    std::uint8_t header[2];
    std::memcpy(header, request.payload.data, 2);
    return static_cast<std::uint16_t>(header[0] | (header[1] << 8));
}

std::optional<std::string> leading_alias(const chord::chord_carrier_request & request)
{
    serialization::read_view input{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    protocol::payload_header header;
    boost::asio::const_buffer name;
    if (serialization::decode(input, header) ||
        serialization::codec<boost::asio::const_buffer>::decode(input, name))
        return std::nullopt;
    return alias_text(name);
}

chord::chord_carrier_reply answer_carrier(const answer_table & table,
                                          const chord::chord_carrier_request & request,
                                          answer_context & context)
{
    chord::chord_carrier_reply reply;
    reply.node = context.self;
    reply.request_id = request.request_id;
    reply.uuid = request.uuid;
    context.content.clear();
    if (const yvo_error_t refused = check_rights(request, context); refused != yvo_e_ok) {
        reply.result.error = client::map_error(refused);
        return reply;
    }
    if (names_a_table_hidden_from_it(request, context)) {
        reply.result.error = client::map_error(yvo_e_alias_not_found);
        return reply;
    }
    if (const carrier_answer answer = table.find(carried_message_number(request))) {
        // The requests stamped by one transaction token make one read, as of
        // its first answer; a node that cannot answer so asks for the read
        // again.
        const std::uint64_t stamp =
            request.uuid == yvo::uuid{} ? 0 : static_cast<std::uint64_t>(request.uuid.time.tv_sec);
        const stamped_reads stamped{stamp, context.data.snapshots};
        try {
            answer(request, context, reply);
        } catch (const stale_read &) {
            context.data.snapshots.refused(stamp);
            reply.result = {};
            reply.result.error = client::map_error(yvo_e_conflict);
            context.content.clear();
        } catch (const unmodelled_request & reason) {
            // Whatever an answer cannot compute (an aggregated table's
            // window among others) is refused, never answered in part.
            reply.result = {};
            context.content.clear();
            refuse_unmodelled(reply, reason);
        }
        if (read_a_table_made_meanwhile(request, context)) {
            reply.result = {};
            reply.result.error = client::map_error(yvo_e_alias_not_found);
            context.content.clear();
        }
        grant_to_maker(request, context, reply);
        keep_from_earlier_rollbacks(request, context, reply);
    } else {
        reply.result.error = client::map_error(yvo_e_not_implemented);
    }
    // Answers that leave their bytes in `content` send them as the reply's content.
    if (!context.content.empty() && reply.result.content_buffers.empty())
        reply.result.content_buffers.push_back(boost::asio::buffer(context.content));
    return reply;
}

} // namespace yvo::test_node
