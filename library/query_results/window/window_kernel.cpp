#include "query_results/window/window_kernel.hpp"

#include <optional>

namespace yvo::query {

void fold_window_frames(timestamped_column & out, std::span<const yvo::timespec> ts, const range_clause & clause,
                        function_ref<aggregation::partial_result(std::size_t from, std::size_t to)> fold)
{
    assert(std::is_sorted(ts.begin(), ts.end()));
    const aggregation::partial_result empty;
    aggregation::partial_result running;
    // No frame folded yet: every frame, even [null, null], is folded first.
    std::optional<window_frame> previous;
    // The previous frame's run of rows, where the next one's search starts.
    std::size_t from = 0;
    std::size_t to = 0;
    const frame_resolver frame_of(clause);
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const window_frame frame = frame_of(ts[i]);
        if (frame.empty()) {
            out.emplace_aggregation(empty, ts[i], 1, timestamped_column::emplace_style::append);
            continue;
        }
        if (!previous || *previous != frame) {
            // The stamps ascend, so the frame's rows are one run: the first
            // row not before the start up to the first row after the end.
            from = partition_point_from(
                ts, from, [&](const yvo::timespec & t) { return detail::earlier(t, frame.lower); });
            to = partition_point_from(ts, std::max(from, to), [&](const yvo::timespec & t) {
                return !detail::earlier(frame.upper, t);
            });
            running = fold(from, to);
            previous = frame;
        }
        out.emplace_aggregation(running, ts[i], 1, timestamped_column::emplace_style::append);
    }
}

} // namespace yvo::query
