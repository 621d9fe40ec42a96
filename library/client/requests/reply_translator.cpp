#include "client/requests/reply_translator.hpp"

#include "client/requests/reply_names.hpp"
#include "client/ring/node_info_text.hpp"
#include "errors/chord_error.hpp"
#include "log/emit.hpp"

namespace yvo::client {

namespace {

bool is_wrong_peer(const boost::system::error_code & error) noexcept
{
    return error == make_error_code(chord::error::wrong_peer);
}

translated_reply classify_result(const chord::node_info & asked, const protocol::result & result)
{
    if (result.error.failed()) return {result.error, true, is_wrong_peer(result.error)};
    if (result.content.size() != 0) {
        log::emit(log::level::error, "unexpected content from remote node {}",
                  boost::asio::ip::to_string(asked.endpoint));
        return {make_error_code(chord::error::unexpected_reply), true, false};
    }
    return {};
}

} // namespace

bool names_asked_node_owner(const chord::node_info & asked, const yvo::id & target,
                            const chord::arc & arc) noexcept
{
    return arc.valid() && arc.center.reference == asked.reference && chord::covers(arc, target);
}

translated_reply classify_reply(node_client_ring_thread_safe & ring, const chord::node_info & asked,
                                const yvo::id & target, const chord::chord_message & reply)
{
    if (std::holds_alternative<chord::chord_carrier_reply>(reply)) return {};
    if (const auto * arc = std::get_if<chord::arc>(&reply)) {
        if (names_asked_node_owner(asked, target, *arc)) {
            log::emit(log::level::error,
                      "unexpected answer from {}: an arc that gives it the target {} it was sent",
                      boost::asio::ip::to_string(asked.endpoint), target);
            return {make_error_code(chord::error::unexpected_reply), true, false};
        }
        // The node tells us who owns the target: learn it and try again.
        ring.set_node(*arc);
        return {make_error_code(chord::error::wrong_peer), false, true};
    }
    if (const auto * result = std::get_if<protocol::result>(&reply)) return classify_result(asked, *result);
    log::emit(log::level::error, "unexpected answer from {}: {}", boost::asio::ip::to_string(asked.endpoint),
              reply_name_getter(reply));
    return {make_error_code(chord::error::unexpected_reply), true, false};
}

} // namespace yvo::client
