#include "client/requests/reply_analysis.hpp"

#include "client/requests/reply_names.hpp"
#include "errors/chord_error.hpp"
#include "log/emit.hpp"

namespace yvo::client {

error_detail analyze_unexpected_protocol_result(const protocol::result & result)
{
    log::emit(log::level::error,
              "got an unexpected result from a carrier request. Error: {}, Value: {}, Content size: {}",
              result.error.message(), result.value, result.content.size());
    if (result.error.failed()) return {result.error, map_error(result.error, yvo_e_origin_system_remote)};
    return {make_error_code(chord::error::unexpected_reply), yvo_e_invalid_reply};
}

error_detail analyze_unexpected_chord_reply(const chord::chord_message & reply)
{
    if (const auto * result = std::get_if<protocol::result>(&reply))
        return analyze_unexpected_protocol_result(*result);
    log::emit(log::level::error, "got an unexpected {} message", reply_name_getter(reply));
    return {make_error_code(chord::error::unexpected_reply), yvo_e_invalid_reply};
}

} // namespace yvo::client
