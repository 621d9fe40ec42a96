#include "log/sink_callback.hpp"

#include "log/emit_caught.hpp"

namespace yvo::log {

bool log_sink_callback::deliver(std::span<log_packet * const> batch) noexcept
{
    for (const log_packet * packet : batch) {
        try {
            function_(packet, user_data_);
        } catch (...) {
            // Recorded once only: the record comes back to the function too,
            // and a function that always throws would add one per delivery.
            if (!failure_recorded_) {
                failure_recorded_ = true;
                emit_caught(level::warning, "a log callback, whose later failures go unrecorded");
            }
        }
    }
    return true;
}

} // namespace yvo::log
