#include "log/sink_callback.hpp"

namespace yvo::log {

bool log_sink_callback::deliver(std::span<log_packet * const> batch) noexcept
{
    for (const log_packet * packet : batch) {
        try {
            function_(packet, user_data_);
        } catch (...) {
        }
    }
    return true;
}

} // namespace yvo::log
