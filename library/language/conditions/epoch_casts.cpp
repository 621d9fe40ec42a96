#include "language/conditions/epoch_casts.hpp"

#include "language/parse/tree_fold.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using epoch_wide = __int128;

constexpr epoch_wide epoch_ns_per_second = 1'000'000'000;

epoch_wide epoch_unit_nanoseconds(cast_type unit) noexcept
{
    switch (unit) {
    case cast_type::epoch_ns:
        return 1;
    case cast_type::epoch_us:
        return 1'000;
    case cast_type::epoch_ms:
        return 1'000'000;
    case cast_type::epoch_s:
        return epoch_ns_per_second;
    }
    return 0;
}

// The first instant (nanoseconds since the epoch) whose count of units,
// truncated toward zero, is at least `count`: the units before the epoch
// count from their end, after it from their start.
epoch_wide first_instant_counting(epoch_wide count, epoch_wide unit) noexcept
{
    return count > 0 ? count * unit : (count - 1) * unit + 1;
}

// Instants beyond the seconds a time holds are clamped to its first and last
// ones (never the NULL time).
timespec time_at_epoch_ns(epoch_wide nanoseconds) noexcept
{
    epoch_wide seconds = nanoseconds / epoch_ns_per_second;
    epoch_wide rest = nanoseconds % epoch_ns_per_second;
    if (rest < 0) {
        --seconds;
        rest += epoch_ns_per_second;
    }
    constexpr epoch_wide lowest = std::numeric_limits<std::int64_t>::min() + 1;
    constexpr epoch_wide highest = std::numeric_limits<std::int64_t>::max();
    if (seconds < lowest) return {static_cast<std::int64_t>(lowest), 0};
    if (seconds > highest) return {static_cast<std::int64_t>(highest), epoch_ns_per_second - 1};
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(rest)};
}

template <typename Tag>
constexpr bool is_epoch_comparison_v =
    std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> || std::is_same_v<Tag, less> ||
    std::is_same_v<Tag, less_equal> || std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal>;

// `count OP cast`, read as `cast OP' count`.
template <typename Tag> auto mirrored_comparison(Tag tag)
{
    if constexpr (std::is_same_v<Tag, less>)
        return greater{};
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return greater_equal{};
    else if constexpr (std::is_same_v<Tag, greater>)
        return less{};
    else if constexpr (std::is_same_v<Tag, greater_equal>)
        return less_equal{};
    else
        return tag;
}

// `cast(time AS unit) OP count` as comparisons of the time.
template <typename Tag>
conditional_expression compare_cast_time(Tag tag,
                                         const unary_operation<conditional_expression, cast> & cast_node,
                                         std::int64_t count)
{
    const conditional_expression & time = cast_node.operand;
    // The comparison with NULL is unknown for every row.
    if (count == std::numeric_limits<std::int64_t>::min())
        return make_condition(tag, time, conditional_expression{null_value{}});
    const epoch_wide unit = epoch_unit_nanoseconds(cast_node.op.type);
    const conditional_expression from{time_at_epoch_ns(first_instant_counting(count, unit))};
    const conditional_expression after{time_at_epoch_ns(first_instant_counting(epoch_wide{count} + 1, unit))};
    if constexpr (std::is_same_v<Tag, greater_equal>)
        return make_condition(greater_equal{}, time, from);
    else if constexpr (std::is_same_v<Tag, greater>)
        return make_condition(greater_equal{}, time, after);
    else if constexpr (std::is_same_v<Tag, less>)
        return make_condition(less{}, time, from);
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return make_condition(less{}, time, after);
    else if constexpr (std::is_same_v<Tag, equal>)
        return make_condition(and_{}, make_condition(greater_equal{}, time, from),
                              make_condition(less{}, time, after));
    else
        return make_condition(or_{}, make_condition(less{}, time, from),
                              make_condition(greater_equal{}, time, after));
}

// The NULL int64, as a literal NULL compares too.
constexpr std::int64_t null_epoch_count = std::numeric_limits<std::int64_t>::min();

struct lowered_cast_node
{
    std::optional<conditional_expression> change;
    // A cast that stays, below or at the node.
    const conditional_expression * kept = nullptr;
};

const conditional_expression * first_kept_cast(std::span<lowered_cast_node> operands) noexcept
{
    for (const auto & operand : operands)
        if (operand.kept != nullptr) return operand.kept;
    return nullptr;
}

} // namespace

lowered_epoch_casts lower_epoch_casts(const conditional_expression & condition)
{
    const auto combine = [](const conditional_expression & node, std::span<lowered_cast_node> operands) {
        return std::visit(
            [&]<typename Node>(const Node & held) -> lowered_cast_node {
                if constexpr (std::is_same_v<Node, condition_unary<cast>>) {
                    return {std::nullopt, &node};
                } else if constexpr (requires { held.get().rhs; }) {
                    using tag = std::remove_cvref_t<decltype(held.get().op)>;
                    const auto & input = held.get();
                    if constexpr (is_epoch_comparison_v<tag>) {
                        const auto * left_cast = get_unary<cast>(input.lhs);
                        const auto * right_cast = get_unary<cast>(input.rhs);
                        const auto * left_count = std::get_if<std::int64_t>(&input.lhs.base());
                        const auto * right_count = std::get_if<std::int64_t>(&input.rhs.base());
                        // The cast's own node is the one kept below it: a
                        // time expression holds no other.
                        if (left_cast != nullptr && right_count != nullptr)
                            return {compare_cast_time(input.op, *left_cast, *right_count), nullptr};
                        if (right_cast != nullptr && left_count != nullptr)
                            return {
                                compare_cast_time(mirrored_comparison(input.op), *right_cast, *left_count),
                                nullptr};
                        if (left_cast != nullptr && is_null_literal(input.rhs))
                            return {compare_cast_time(input.op, *left_cast, null_epoch_count), nullptr};
                        if (right_cast != nullptr && is_null_literal(input.lhs))
                            return {compare_cast_time(mirrored_comparison(input.op), *right_cast,
                                                      null_epoch_count),
                                    nullptr};
                    }
                    const auto * kept = first_kept_cast(operands);
                    if (!operands[0].change && !operands[1].change) return {std::nullopt, kept};
                    return {make_condition(input.op,
                                           operands[0].change ? std::move(*operands[0].change) : input.lhs,
                                           operands[1].change ? std::move(*operands[1].change) : input.rhs),
                            kept};
                } else if constexpr (requires { held.get().operand; }) {
                    const auto & input = held.get();
                    if (!operands[0].change) return {std::nullopt, operands[0].kept};
                    return {make_condition(input.op, std::move(*operands[0].change)), operands[0].kept};
                } else {
                    return {};
                }
            },
            node.base());
    };
    lowered_cast_node root =
        fold_tree<lowered_cast_node>(condition, &list_tree_operands<conditional_expression>, combine);
    lowered_epoch_casts lowered{root.change ? std::move(*root.change) : condition, {}};
    if (root.kept != nullptr) lowered.kept = root.kept->print();
    return lowered;
}

} // namespace yvo::query
