#include "language/conditions/timestamp_narrowing.hpp"

#include "language/parse/reserved.hpp"
#include "time/timezone_offset.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

constexpr timespec earliest_instant{0, 0};
// The end of the default range, 5000-01-01: the ceiling of `>` and `>=`.
constexpr timespec default_range_end{95617584000, 0};

// The instant right after `t`, carried into the seconds.
timespec instant_after(timespec t) noexcept
{
    t += std::chrono::nanoseconds{1};
    return t;
}

enum class timestamp_comparison : std::uint8_t
{
    eq,
    lt,
    le,
    gt,
    ge,
};

timestamp_comparison mirrored_comparison(timestamp_comparison c) noexcept
{
    switch (c) {
    case timestamp_comparison::lt: return timestamp_comparison::gt;
    case timestamp_comparison::le: return timestamp_comparison::ge;
    case timestamp_comparison::gt: return timestamp_comparison::lt;
    case timestamp_comparison::ge: return timestamp_comparison::le;
    default: return c;
    }
}

time::interval allowed_range_of(timestamp_comparison c, const timespec & t) noexcept
{
    switch (c) {
    case timestamp_comparison::eq: return {t, instant_after(t)};
    case timestamp_comparison::lt: return {earliest_instant, t};
    case timestamp_comparison::le: return {earliest_instant, instant_after(t)};
    case timestamp_comparison::gt: return {instant_after(t), default_range_end};
    case timestamp_comparison::ge: return {t, default_range_end};
    }
    return {t, t};
}

void narrow_each_interval(time::interval_list & intervals, const time::interval & bound)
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
// admits are T minus the zone's offset at T, floored at the earliest_instant.
std::optional<timespec> utc_timestamp_bound(const conditional_expression & operand, const timespec & t)
{
    if (is_bare_timestamp(operand)) return t;
    const auto * zoned = get_unary<at_time_zone>(operand);
    if (zoned == nullptr || !is_bare_timestamp(zoned->operand) || zoned->op.zone_handle == nullptr) return std::nullopt;
    const std::int64_t offset = util::utc_offset_seconds(*zoned->op.zone_handle, t.tv_sec);
    timespec moved = t;
    if (offset > 0 && moved.tv_sec < offset) return earliest_instant;
    moved.tv_sec -= offset;
    return moved;
}

template <typename Tag> constexpr std::optional<timestamp_comparison> timestamp_comparison_of() noexcept
{
    if constexpr (std::is_same_v<Tag, equal>) return timestamp_comparison::eq;
    else if constexpr (std::is_same_v<Tag, less>) return timestamp_comparison::lt;
    else if constexpr (std::is_same_v<Tag, less_equal>) return timestamp_comparison::le;
    else if constexpr (std::is_same_v<Tag, greater>) return timestamp_comparison::gt;
    else if constexpr (std::is_same_v<Tag, greater_equal>) return timestamp_comparison::ge;
    else return std::nullopt;
}

void narrow_by_conjuncts(time::interval_list & intervals, conditional_expression & current)
{
    if (auto * both = std::get_if<condition_binary<and_>>(&current.base())) {
        auto & operation = both->get();
        narrow_by_conjuncts(intervals, operation.lhs);
        narrow_by_conjuncts(intervals, operation.rhs);
        return;
    }
    std::visit(
        [&]<typename Node>(Node & node) {
            if constexpr (requires { node.get().lhs; }) {
                using tag = std::remove_cvref_t<decltype(node.get().op)>;
                constexpr auto kind = timestamp_comparison_of<tag>();
                if constexpr (kind.has_value()) {
                    const auto & operation = node.get();
                    const conditional_expression * operand = nullptr;
                    timestamp_comparison c = *kind;
                    const timespec * literal = std::get_if<timespec>(&operation.rhs.base());
                    if (literal != nullptr) {
                        operand = &operation.lhs;
                    } else if ((literal = std::get_if<timespec>(&operation.lhs.base())) != nullptr) {
                        operand = &operation.rhs;
                        c = mirrored_comparison(c);
                    }
                    if (operand == nullptr) return;
                    const auto t = utc_timestamp_bound(*operand, *literal);
                    if (!t) return;
                    narrow_each_interval(intervals, allowed_range_of(c, *t));
                    current = conditional_expression{true};
                }
            }
        },
        current.base());
}

} // namespace

void narrow_by_timestamp_conditions(time::interval_list & intervals, conditional_expression & condition)
{
    narrow_by_conjuncts(intervals, condition);
}

} // namespace yvo::query
