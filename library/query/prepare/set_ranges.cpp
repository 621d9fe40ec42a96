#include "query/prepare/set_ranges.hpp"

#include "language/parse/reserved.hpp"
#include "query/find/slice_ranges.hpp"
#include "time/interval_lists.hpp"
#include "time/timezone_offset.hpp"

#include <algorithm>
#include <variant>

namespace yvo::query {

namespace {

constexpr timespec epoch{0, 0};
// The end of the default range, 5000-01-01: the ceiling of `>` and `>=`.
constexpr timespec last_instant{95617584000, 0};

// The instant right after `t`, carried into the seconds.
timespec next_instant(timespec t) noexcept
{
    t += std::chrono::nanoseconds{1};
    return t;
}

enum class comparison : std::uint8_t
{
    eq,
    lt,
    le,
    gt,
    ge,
};

comparison mirrored(comparison c) noexcept
{
    switch (c) {
    case comparison::lt: return comparison::gt;
    case comparison::le: return comparison::ge;
    case comparison::gt: return comparison::lt;
    case comparison::ge: return comparison::le;
    default: return c;
    }
}

time::interval bound_of(comparison c, const timespec & t) noexcept
{
    switch (c) {
    case comparison::eq: return {t, next_instant(t)};
    case comparison::lt: return {epoch, t};
    case comparison::le: return {epoch, next_instant(t)};
    case comparison::gt: return {next_instant(t), last_instant};
    case comparison::ge: return {t, last_instant};
    }
    return {t, t};
}

void narrow(time::interval_list & intervals, const time::interval & bound)
{
    for (auto & range : intervals) {
        range.begin = std::max(range.begin, bound.begin);
        range.end = std::min(range.end, bound.end);
        if (range.end < range.begin) range.end = range.begin;
    }
    std::erase_if(intervals, [](const time::interval & range) { return range.empty(); });
}

bool is_bare_timestamp(const conditional_expression & operand)
{
    const auto * column = std::get_if<identifier>(&operand.base());
    return column != nullptr && *column == reserved::identifier::timestamp;
}

// `$timestamp` read in a zone compares its local time: the instants it
// admits are T minus the zone's offset at T, floored at the epoch.
std::optional<timespec> utc_bound(const conditional_expression & operand, const timespec & t)
{
    if (is_bare_timestamp(operand)) return t;
    const auto * zoned = get_unary<at_time_zone>(operand);
    if (zoned == nullptr || !is_bare_timestamp(zoned->operand) || zoned->op.zone_handle == nullptr) return std::nullopt;
    const std::int64_t offset = util::utc_offset_seconds(*zoned->op.zone_handle, t.tv_sec);
    timespec moved = t;
    if (offset > 0 && moved.tv_sec < offset) return epoch;
    moved.tv_sec -= offset;
    return moved;
}

template <typename Tag> constexpr std::optional<comparison> comparison_of() noexcept
{
    if constexpr (std::is_same_v<Tag, equal>) return comparison::eq;
    else if constexpr (std::is_same_v<Tag, less>) return comparison::lt;
    else if constexpr (std::is_same_v<Tag, less_equal>) return comparison::le;
    else if constexpr (std::is_same_v<Tag, greater>) return comparison::gt;
    else if constexpr (std::is_same_v<Tag, greater_equal>) return comparison::ge;
    else return std::nullopt;
}

void visit_timestamps(time::interval_list & intervals, conditional_expression & current)
{
    if (auto * both = std::get_if<condition_binary<and_>>(&current.base())) {
        auto & operation = both->get();
        visit_timestamps(intervals, operation.lhs);
        visit_timestamps(intervals, operation.rhs);
        return;
    }
    std::visit(
        [&]<typename Node>(Node & node) {
            if constexpr (requires { node.get().lhs; }) {
                using tag = std::remove_cvref_t<decltype(node.get().op)>;
                constexpr auto kind = comparison_of<tag>();
                if constexpr (kind.has_value()) {
                    const auto & operation = node.get();
                    const conditional_expression * operand = nullptr;
                    comparison c = *kind;
                    const timespec * literal = std::get_if<timespec>(&operation.rhs.base());
                    if (literal != nullptr) {
                        operand = &operation.lhs;
                    } else if ((literal = std::get_if<timespec>(&operation.lhs.base())) != nullptr) {
                        operand = &operation.rhs;
                        c = mirrored(c);
                    }
                    if (operand == nullptr) return;
                    const auto t = utc_bound(*operand, *literal);
                    if (!t) return;
                    narrow(intervals, bound_of(c, *t));
                    current = conditional_expression{true};
                }
            }
        },
        current.base());
}

bool has_calendar_filters(const time_ranges_spec & clause) noexcept
{
    return !clause.months.empty() || !clause.weekdays.empty() || !clause.time_windows.empty() ||
           clause.datepart.part != time::datepart::none;
}

} // namespace

time::interval_list transform_time_ranges_spec(const time_ranges_spec & clause)
{
    time::interval_list list = has_calendar_filters(clause) ? slice_ranges(clause) : clause.ranges;
    time::merge_time_intervals(list);
    return list;
}

void narrow_by_timestamp_conditions(time::interval_list & intervals, conditional_expression & condition)
{
    visit_timestamps(intervals, condition);
}

yvo_error_t set_ranges::execute() const
{
    prepared_.ranges = transform_time_ranges_spec(spec_);
    // HAVING filters groups after the read: a time it names is not a time
    // the read may skip.
    for (auto * condition : {&prepared_.prewhere, &prepared_.where, &prepared_.post_join_where})
        narrow_by_timestamp_conditions(prepared_.ranges, *condition);
    return yvo_e_ok;
}

} // namespace yvo::query
