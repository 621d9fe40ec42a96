#pragma once

// The fault switches every table answer obeys: a failure at a chosen request
// position, and content cut by one byte.

#include "node/answers/answer_table.hpp"

#include "errors/map_error.hpp"

#include <string>
#include <utility>

namespace yvo::test_node {

inline void refuse_table_request(chord::chord_carrier_reply & reply, yvo_error_t code)
{
    reply.result.error = client::map_error(code);
}

// True when the switch answered the request with its failure.
inline bool failed_by_switch(const chord::chord_carrier_request &, answer_context & context,
                             chord::chord_carrier_reply & reply)
{
    if (context.faults.table_failure == yvo_e_ok || context.place != context.faults.table_failure_position)
        return false;
    refuse_table_request(reply, context.faults.table_failure);
    return true;
}

// The reply's content is what the answer wrote into the context's content,
// cut by one byte when the switch says so.
inline void send_written_content(answer_context & context, chord::chord_carrier_reply & reply)
{
    if (context.faults.truncate_table_content && !context.content.empty()) context.content.pop_back();
    reply.result.content = boost::asio::const_buffer{context.content.data(), context.content.size()};
}

// The reply's content is `bytes`, cut by one byte when the switch says so.
inline void send_content(answer_context & context, chord::chord_carrier_reply & reply, std::string bytes)
{
    // Copied into the room a larger answer left, not put in its place: a
    // large answer written into fresh memory faults in every page again.
    if (bytes.size() <= context.content.capacity())
        context.content.assign(bytes);
    else
        context.content = std::move(bytes);
    send_written_content(context, reply);
}

} // namespace yvo::test_node
