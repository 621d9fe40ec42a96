#pragma once

// Which row times IMPORT stores: those a push takes. A row whose time is
// NULL, before 1970 or past the largest time a table holds is a bad row,
// reported with its row number and counted against MAX_ERRORS, never sent:
// the rows IMPORT stores are then the rows a SELECT without IN reads.

#include "client/push/push_checks.hpp"
#include "time/row_time.hpp"

#include <yvo/batch_push.h>

#include <optional>
#include <span>
#include <string>

namespace yvo::query {

// Whether a table holds a row at this time. Inline: every row of a batch
// is asked.
inline bool is_storable_row_time(const yvo_timespec_t & time) noexcept
{
    // The null timestamp has negative fields too.
    if (time.tv_sec < 0 || time.tv_nsec < 0) return false;
    return yvo::time::to_wide_ns({time.tv_sec, time.tv_nsec}) <= client::max_push_nanoseconds;
}

// One pass over the times of a batch: whether a table holds every one, and
// whether each is no earlier than the one before it (`before`, when given,
// comes before the first), as a push reads their order.
struct row_times_outlook
{
    bool storable = true;
    bool in_order = true;
};
row_times_outlook look_at_row_times(std::span<const yvo_timespec_t> times,
                                    const yvo_timespec_t * before) noexcept;

// Why a table holds no row at this time ("$timestamp cannot be null", or the
// time and the range tables hold); none when it does.
std::optional<std::string> refused_row_time(const yvo_timespec_t & time);

} // namespace yvo::query
