#include "query_results/window/window_frame.hpp"

#include "time/gregorian_iterator.hpp"
#include "time/wrapping.hpp"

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
    if (d.has_time_part()) {
        // A step of the time part alone never reads the anchor day, so none
        // is worked out from the calendar.
        time::gregorian_iterator step(out, time::duration{.seconds = d.seconds, .nanoseconds = d.nanoseconds},
                                      1);
        step.advance(1);
        out = step.current();
    }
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

frame_resolver::time_shift frame_resolver::shift_of(const range_clause::frame_bound & bound) noexcept
{
    const auto * offset = std::get_if<range_clause::timestamp_offset>(&bound);
    if (offset == nullptr || offset->offset.has_date_part()) return {};
    const time::duration & d = offset->offset;
    const std::int64_t carried = time::detail::floor_div(d.nanoseconds, frame_ns_per_second);
    return {true, time::detail::wrapping_add(d.seconds, carried),
            time::detail::floor_mod(d.nanoseconds, frame_ns_per_second)};
}

frame_resolver::frame_resolver(const range_clause & clause) noexcept
    : clause_(clause), lower_(shift_of(clause.begin)), upper_(shift_of(clause.end))
{
}

} // namespace yvo::query
