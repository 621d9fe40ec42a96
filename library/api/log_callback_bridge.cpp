#include "api/log_callback_bridge.hpp"

#include "api/log_level_codes.hpp"
#include "time/time_text.hpp"

#include <yvo/log.h>

#include <cstdint>

namespace yvo::api {

void translate_callback(const log::log_packet * packet, void * user_data)
{
    const auto callback = reinterpret_cast<yvo_log_callback_t>(user_data);
    const broken_down_timestamp time = breakdown_timestamp(packet->timestamp);
    const std::uint64_t date[7] = {
        static_cast<std::uint64_t>(time.year),      static_cast<std::uint64_t>(time.month),
        static_cast<std::uint64_t>(time.day),       static_cast<std::uint64_t>(time.hour),
        static_cast<std::uint64_t>(time.minute),    static_cast<std::uint64_t>(time.second),
        static_cast<std::uint64_t>(time.nanosecond)};
    callback(to_log_level_code(packet->level), date, packet->process_id, packet->thread_id,
             packet->message.data(), packet->message.size());
}

} // namespace yvo::api
