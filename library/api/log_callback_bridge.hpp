#pragma once

#include "log/log_packet.hpp"

namespace yvo::api {

// The function of the callback sinks that the host registers: `user_data` is
// the host's yvo_log_callback_t, called with the record's level code, its
// UTC time broken down, the process and thread ids and the message.
void translate_callback(const log::log_packet * packet, void * user_data);

} // namespace yvo::api
