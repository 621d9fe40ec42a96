#include "api/call_frame.hpp"
#include "api/log_callback_bridge.hpp"
#include "api/log_level_codes.hpp"
#include "api/validators.hpp"
#include "log/emit.hpp"
#include "log/logger.hpp"

#include <yvo/log.h>

#include <cstdint>

namespace {

constexpr std::size_t max_api_log_length = 4096;

} // namespace

extern "C" {

yvo_error_t yvo_log_add_callback(yvo_log_callback_t callback, yvo_log_callback_id_t * callback_id)
{
    if (callback == nullptr) return yvo_e_invalid_argument;
    try {
        const auto id =
            yvo::log::add_log_callback(&yvo::api::translate_callback, reinterpret_cast<void *>(callback));
        if (callback_id != nullptr) *callback_id = id.value();
        return yvo_e_ok;
    } catch (...) {
        // Adding a sink only allocates.
        if (callback_id != nullptr) *callback_id = yvo_log_invalid_callback_id;
        return yvo_e_no_memory_local;
    }
}

yvo_error_t yvo_log_remove_callback(yvo_log_callback_id_t callback_id)
{
    try {
        if (yvo::log::remove_log_callback(yvo::log::sink_id{callback_id})) return yvo_e_ok;
        return yvo_e_invalid_argument;
    } catch (...) {
        return yvo_e_internal_local;
    }
}

int yvo_log_option_is_sync(void)
{
    return yvo::api::g_sync_logs.load() ? 1 : 0;
}

void yvo_log_option_set_sync(int sync)
{
    yvo::api::g_sync_logs.store(sync != 0);
}

yvo_error_t yvo_emit_api_log(yvo_log_level_t level, const char * message)
{
    return yvo::api::api_wrapper(
        "yvo_emit_api_log",
        [&] {
            const std::string_view text = yvo::api::validate_string(message, "message", max_api_log_length);
            yvo::log::emit(yvo::api::from_log_level_code(level), "user provided: {}", text);
            return yvo_e_ok;
        },
        yvo::api::ignore_report);
}

} // extern "C"
