#include "query/executors/import_row_times.hpp"

#include "client/push/push_checks.hpp"
#include "query/executors/import_cells.hpp"
#include "time/row_time.hpp"
#include "time/time_text.hpp"

#include <fmt/format.h>

namespace yvo::query {

namespace {

// "1958-03-01T00:00:00Z", "1969-12-31T23:59:59.5Z": the form results show.
std::string import_row_time_text(const yvo_timespec_t & time)
{
    std::string text = util::detail::to_datetime(time);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + "Z";
}

} // namespace

row_times_outlook look_at_row_times(std::span<const yvo_timespec_t> times,
                                    const yvo_timespec_t * before) noexcept
{
    // Without a branch on the values, so that the loop runs at the speed of
    // memory.
    row_times_outlook outlook;
    const yvo_timespec_t * previous = before;
    for (const yvo_timespec_t & time : times) {
        outlook.storable &= is_storable_row_time(time);
        if (previous != nullptr)
            outlook.in_order &= previous->tv_sec < time.tv_sec ||
                                (previous->tv_sec == time.tv_sec && previous->tv_nsec <= time.tv_nsec);
        previous = &time;
    }
    return outlook;
}

std::optional<std::string> refused_row_time(const yvo_timespec_t & time)
{
    if (is_storable_row_time(time)) return std::nullopt;
    if (is_null_timestamp(time)) return "$timestamp cannot be null";
    if (time.tv_sec < 0 || time.tv_nsec < 0)
        return fmt::format("$timestamp {} is before 1970-01-01: a table holds times from 1970 on",
                           import_row_time_text(time));
    return fmt::format("$timestamp {} is after {}, the latest time a table holds", import_row_time_text(time),
                       import_row_time_text({client::max_push_nanoseconds / 1'000'000'000,
                                             client::max_push_nanoseconds % 1'000'000'000}));
}

} // namespace yvo::query
