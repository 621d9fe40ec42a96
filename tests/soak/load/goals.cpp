#include "goals.hpp"

#include <cstdio>

namespace soak_load {

namespace {

template <typename... Values> std::string format(const char * pattern, Values... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Under AddressSanitizer the RSS holds the shadow of every byte ever
// mapped, the quarantine of freed blocks and the sanitizer's own caches,
// none of it the library's: the goals (growth of the second half
// against the first, 50 MB above the start after close) would measure the
// sanitizer. What stays meaningful there is growth once the load is warm:
// with a small quarantine (the test's ASAN_OPTIONS) memory that the library
// keeps taking still shows as a rise from the second sample to the last.
// The RSS after close is not checked there: the shadow of the load's peak
// stays mapped, so the figure follows how many calls the minute got through
// (the machine's load), the same code landing from 3 to 23 MB above the first
// sample. Memory the library keeps after close is the leak check's there,
// and the release tree's close goal's.
constexpr double sanitized_growth_mb = 150;

// A service never closes its last handle: once the other handles' work is
// done and they are closed, the process holds at most this much more than
// with that handle just connected.
constexpr double open_handle_idle_mb = 64;

} // namespace

std::vector<std::string> failed_goals(const memory_figures & figures, bool sanitized)
{
    std::vector<std::string> failed;
    if (sanitized) {
        if (figures.end - figures.second > sanitized_growth_mb)
            failed.push_back(
                format("RSS grew from %.1f MB (second sample) to %.1f MB (last): more than %.0f MB",
                       figures.second, figures.end, sanitized_growth_mb));
        // The shadow of what the load mapped stays: the handle left open
        // may hold no more than the load's own growth there.
        if (figures.after_load - figures.warm > sanitized_growth_mb)
            failed.push_back(format("RSS 10 s after the load with a handle open %.1f MB is more than %.0f MB "
                                    "above the first sample's %.1f MB",
                                    figures.after_load, sanitized_growth_mb, figures.warm));
    } else {
        // The library's share: the RSS less the load's own records.
        const double half = figures.half - figures.records_half;
        const double end = figures.end - figures.records_end;
        const double after_close = figures.after_close - figures.records_after_close;
        const double after_load = figures.after_load - figures.records_after_load;
        const double first_half = half - figures.start;
        const double second_half = end - half;
        if (second_half > first_half / 10)
            failed.push_back(
                format("RSS less the load's records grew %.1f MB in the second half, more than a "
                       "tenth of the first half's %.1f MB",
                       second_half, first_half));
        if (after_close - figures.start > 50)
            failed.push_back(
                format("RSS after close less the load's records %.1f MB is more than 50 MB above "
                       "the start's %.1f MB",
                       after_close, figures.start));
        if (after_load - figures.connected > open_handle_idle_mb)
            failed.push_back(format("RSS less the load's records 10 s after the load, with a handle open, "
                                    "%.1f MB is more than %.0f MB above the %.1f MB of that handle just "
                                    "connected",
                                    after_load, open_handle_idle_mb, figures.connected));
    }
    if (figures.threads_after_close > figures.threads_start)
        failed.push_back(format("%d threads after the last close, %d before the first handle",
                                figures.threads_after_close, figures.threads_start));
    return failed;
}

bool work_grows(call_kind kind)
{
    return kind == call_kind::full_read || reads_whole_table(kind);
}

bool reads_whole_table(call_kind kind)
{
    return kind == call_kind::whole_count || kind == call_kind::whole_group_by ||
           kind == call_kind::whole_bulk_read;
}

bool fixed_size(call_kind kind)
{
    return kind == call_kind::push_fast || kind == call_kind::push_transactional ||
           kind == call_kind::insert || kind == call_kind::select;
}

std::vector<std::string> failed_time_goals(const std::array<time_figures, call_kind_count> & opening,
                                           const std::array<time_figures, call_kind_count> & closing,
                                           bool busy)
{
    const double limit = busy ? busy_p50_growth_limit : p50_growth_limit;
    std::vector<std::string> failed;
    for (int index = 0; index < call_kind_count; ++index) {
        const auto kind = static_cast<call_kind>(index);
        const bool checked = busy ? fixed_size(kind) : !work_grows(kind);
        const double first = opening[static_cast<std::size_t>(index)].p50_ms;
        const double last = closing[static_cast<std::size_t>(index)].p50_ms;
        if (!checked || first <= 0 || last <= first * limit) continue;
        failed.push_back(
            format("%s: p50 %.2f ms over the last two minutes, %.2f times the %.2f ms of the first "
                   "two (at most %.1f)",
                   std::string{name_of(kind)}.c_str(), last, last / first, first, limit));
    }
    return failed;
}

} // namespace soak_load
