#include "language/conditions/timestamp_narrowing.hpp"

#include "language/parse/reserved.hpp"
#include "time/interval_lists.hpp"
#include "time/local_time_instants.hpp"

#include <algorithm>
#include <limits>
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
    case timestamp_comparison::lt:
        return timestamp_comparison::gt;
    case timestamp_comparison::le:
        return timestamp_comparison::ge;
    case timestamp_comparison::gt:
        return timestamp_comparison::lt;
    case timestamp_comparison::ge:
        return timestamp_comparison::le;
    default:
        return c;
    }
}

time::interval allowed_range_of(timestamp_comparison c, const timespec & t) noexcept
{
    switch (c) {
    case timestamp_comparison::eq:
        return {t, instant_after(t)};
    case timestamp_comparison::lt:
        return {earliest_instant, t};
    case timestamp_comparison::le:
        return {earliest_instant, instant_after(t)};
    case timestamp_comparison::gt:
        return {instant_after(t), default_range_end};
    case timestamp_comparison::ge:
        return {t, default_range_end};
    }
    return {t, t};
}

// Every interval cut by the admitted instants, in order; emptied ones are
// dropped. A sorted, disjoint list stays so.
void narrow_by_admitted(time::interval_list & intervals, const time::interval_list & admitted)
{
    time::interval_list narrowed;
    for (const auto & bound : admitted) {
        for (const auto & range : intervals) {
            const time::interval both{std::max(range.begin, bound.begin), std::min(range.end, bound.end)};
            if (both.begin < both.end) narrowed.push_back(both);
        }
    }
    intervals = std::move(narrowed);
}

bool is_bare_timestamp(const conditional_expression & operand)
{
    const auto * column = std::get_if<identifier>(&operand.base());
    return column != nullptr && *column == reserved::identifier::timestamp;
}

// `$timestamp` read in a zone compares its local time, as the select list
// computes it: an instant counts with the offset in force at that instant.
// Around a change of offset the admitted instants are not one interval (both
// readings of a repeated hour equal it; no instant reads as a skipped hour),
// so the comparison is the instants whose local time is before T or not.
// The one-sided comparisons keep the floor and ceiling of the bare ones.
time::interval_list local_time_range_of(const date::time_zone & zone, timestamp_comparison c,
                                        const timespec & t)
{
    const time::interval whole{earliest_instant, default_range_end};
    const auto before = [&](const timespec & local, const time::interval & within) {
        return util::instants_before_local_time(zone, local, within);
    };
    switch (c) {
    case timestamp_comparison::lt:
        return before(t, whole);
    case timestamp_comparison::le:
        return before(instant_after(t), whole);
    case timestamp_comparison::gt:
        return time::complement_time_intervals(before(instant_after(t), whole), whole);
    case timestamp_comparison::ge:
        return time::complement_time_intervals(before(t, whole), whole);
    case timestamp_comparison::eq:
        break;
    }
    // Equality is as unbounded as for the bare `$timestamp`.
    const time::interval any{timespec{std::numeric_limits<std::int64_t>::min(), 0},
                             timespec{std::numeric_limits<std::int64_t>::max(), 0}};
    return time::intersect_time_intervals(before(instant_after(t), any),
                                          time::complement_time_intervals(before(t, any), any));
}

// The instants a comparison of `operand` with T admits, when the operand is
// the bare `$timestamp` or it read in a zone.
std::optional<time::interval_list> admitted_instants(const conditional_expression & operand,
                                                     timestamp_comparison c, const timespec & t)
{
    if (is_bare_timestamp(operand)) return time::interval_list{allowed_range_of(c, t)};
    const auto * zoned = get_unary<at_time_zone>(operand);
    if (zoned == nullptr || !is_bare_timestamp(zoned->operand) || zoned->op.zone_handle == nullptr)
        return std::nullopt;
    return local_time_range_of(*zoned->op.zone_handle, c, t);
}

template <typename Tag> constexpr std::optional<timestamp_comparison> timestamp_comparison_of() noexcept
{
    if constexpr (std::is_same_v<Tag, equal>)
        return timestamp_comparison::eq;
    else if constexpr (std::is_same_v<Tag, less>)
        return timestamp_comparison::lt;
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return timestamp_comparison::le;
    else if constexpr (std::is_same_v<Tag, greater>)
        return timestamp_comparison::gt;
    else if constexpr (std::is_same_v<Tag, greater_equal>)
        return timestamp_comparison::ge;
    else
        return std::nullopt;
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
                    const auto admitted = admitted_instants(*operand, c, *literal);
                    if (!admitted) return;
                    narrow_by_admitted(intervals, *admitted);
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
