#include "query_results/window/window_frame.hpp"

#include "time/gregorian_iterator.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query {

yvo::timespec add_calendar_duration(const yvo::timespec & t, const time::duration & d) noexcept
{
    using time::operator+;
    yvo::timespec out = t;
    if (d.years != 0) out = out + time::duration{.years = d.years};
    if (d.months != 0) out = out + time::duration{.months = d.months};
    if (d.days != 0) out = out + time::duration{.days = d.days};
    if (d.has_time_part()) out = out + time::duration{.seconds = d.seconds, .nanoseconds = d.nanoseconds};
    return out;
}

namespace {

enum class frame_side
{
    start,
    end,
};

yvo::timespec resolve_bound(const range_clause::frame_bound & bound, const yvo::timespec & row,
                            const yvo::timespec & start, frame_side side) noexcept
{
    return std::visit(
        [&](const auto & b) -> yvo::timespec {
            using B = std::remove_cvref_t<decltype(b)>;
            if constexpr (std::is_same_v<B, std::monostate>)
                return side == frame_side::start ? frame_unbounded_start : frame_unbounded_end;
            else if constexpr (std::is_same_v<B, range_clause::timestamp_offset>)
                return add_calendar_duration(row, b.offset);
            else if constexpr (std::is_same_v<B, yvo::timespec>)
                return b;
            else
                return add_calendar_duration(side == frame_side::start ? frame_earliest_instant : start, b);
        },
        bound);
}

} // namespace

window_frame resolve_frame_spec(const range_clause & clause, const yvo::timespec & row) noexcept
{
    window_frame frame;
    frame.lower = resolve_bound(clause.begin, row, row, frame_side::start);
    frame.upper = resolve_bound(clause.end, row, frame.lower, frame_side::end);
    return frame;
}

} // namespace yvo::query
