#include "query/executors/timestamp_text.hpp"

#include "time/parse_time_text.hpp"

namespace yvo::query::tarpike_wrapper {

yvo_error_t parse_timestamp(std::string_view text, yvo_timespec_t & out) noexcept
{
    if (text.empty()) return yvo_e_skipped;
    const auto time = time::parse_time_text(text);
    if (!time) return yvo_e_invalid_argument;
    out = {time->tv_sec, time->tv_nsec};
    return yvo_e_ok;
}

} // namespace yvo::query::tarpike_wrapper
