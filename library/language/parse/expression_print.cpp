#include "language/parse/expression.hpp"
#include "language/parse/operator_symbols.hpp"
#include "language/parse/tree_fold.hpp"

#include "time/time_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace yvo::query {

namespace {

constexpr bool starts_with_letter(std::string_view symbol) noexcept
{
    return !symbol.empty() && ((symbol.front() >= 'a' && symbol.front() <= 'z') ||
                               (symbol.front() >= 'A' && symbol.front() <= 'Z'));
}

template <typename Tag> constexpr std::string_view function_name() noexcept
{
    if constexpr (std::is_same_v<Tag, ip>)
        return "ip";
    else if constexpr (std::is_same_v<Tag, exponential>)
        return "exp";
    else if constexpr (std::is_same_v<Tag, logn>)
        return "ln";
    else if constexpr (std::is_same_v<Tag, covariance>)
        return "covariance";
    else if constexpr (std::is_same_v<Tag, correlation>)
        return "correlation";
    else if constexpr (std::is_same_v<Tag, logarithm>)
        return "log";
    else if constexpr (std::is_same_v<Tag, power>)
        return "power";
    else if constexpr (std::is_same_v<Tag, slope>)
        return "slope";
    else if constexpr (std::is_same_v<Tag, lead_op>)
        return "lead";
    else if constexpr (std::is_same_v<Tag, lag_op>)
        return "lag";
    else
        return {};
}

std::string_view cast_name(cast_type type) noexcept
{
    switch (type) {
    case cast_type::epoch_ns:
        return "EPOCH_NS";
    case cast_type::epoch_us:
        return "EPOCH_US";
    case cast_type::epoch_ms:
        return "EPOCH_MS";
    case cast_type::epoch_s:
        return "EPOCH_S";
    }
    return "unknown cast";
}

std::string column_type_text(kernel::column_type type)
{
    switch (static_cast<int>(type)) {
    case 0:
        return "DOUBLE";
    case 1:
        return "BLOB";
    case 2:
        return "INT64";
    case 3:
        return "TIMESTAMP";
    case 4:
        return "STRING";
    case 5:
        return "SYMBOL";
    case 6:
        return "UNKNOWN";
    default:
        return std::to_string(static_cast<int>(type));
    }
}

std::string bound_text(const range_clause::frame_bound & bound)
{
    return std::visit(
        [](const auto & value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "$unbounded";
            else if constexpr (std::is_same_v<T, range_clause::timestamp_offset>)
                return value.offset.is_zero() ? std::string{"$timestamp"}
                                              : "$timestamp " + print_duration(value.offset);
            else if constexpr (std::is_same_v<T, timespec>)
                return print_timestamp(value);
            else
                return print_duration(value);
        },
        bound);
}

// The operand of a counted aggregation (has_value, has_null, quantile),
// which is printed in its place.
const expression & aggregated_operand(const expression & e)
{
    if (const auto * aggregation = get_unary<aggregation_op>(e)) return aggregation->operand;
    return e;
}

aggregation_type aggregated_type(const expression & e)
{
    const auto * aggregation = get_unary<aggregation_op>(e);
    return aggregation == nullptr ? aggregation_type::none : aggregation->op.type;
}

// The operands whose texts a node's text is made of (see print below): a
// counted aggregation shows the operand it counts, every other node all of
// its operands.
void list_printed_operands(const expression & e, tree_operands<expression> & list)
{
    if (const auto * test = get_unary<has_value>(e))
        list.add(aggregated_operand(test->operand));
    else if (const auto * level = get_unary<quantile>(e))
        list.add(aggregated_operand(level->operand));
    else if (const auto * test = get_binary<has_null>(e))
        list.add(aggregated_operand(test->rhs));
    else
        list_tree_operands(e, list);
}

// A node's text from the texts of the operands listed above.
struct printer
{
    std::span<std::string> operands;

    std::string operator()(const null_value &) const { return "NULL"; }
    std::string operator()(std::int64_t value) const { return fmt::format("{}", value); }
    std::string operator()(double value) const { return print_double(value); }
    std::string operator()(const timespec & value) const { return print_timestamp(value); }
    std::string operator()(const std::string & value) const { return fmt::format("'{}'", value); }
    std::string operator()(const identifier & value) const { return value.str(); }

    template <typename Tag> std::string operator()(const unary_node<Tag> & node) const
    {
        const auto & n = node.get();
        if constexpr (std::is_same_v<Tag, has_value>)
            return fmt::format("{}({})", n.op.negated ? "has_no_value" : "has_value", operands[0]);
        else if constexpr (std::is_same_v<Tag, quantile>)
            return fmt::format("quantile({}, {}, {})", operands[0], n.op.level, aggregated_type(n.operand));
        else {
            const std::string & x = operands[0];
            if constexpr (std::is_same_v<Tag, negation>)
                return print_prefix("-", x);
            else if constexpr (!function_name<Tag>().empty())
                return fmt::format("{0}({1})", function_name<Tag>(), x);
            else
                return n.op.print(x);
        }
    }

    template <typename Tag> std::string operator()(const binary_node<Tag> & node) const
    {
        const auto & n = node.get();
        if constexpr (std::is_same_v<Tag, has_null>)
            return fmt::format("{}({})", n.op.negated ? "has_no_null" : "has_null", operands[0]);
        else {
            const std::string & a = operands[0];
            const std::string & b = operands[1];
            if constexpr (!infix_symbol<Tag>().empty())
                return print_infix(infix_symbol<Tag>(), a, b);
            else if constexpr (!function_name<Tag>().empty())
                return fmt::format("{0}({1},{2})", function_name<Tag>(), a, b);
            else
                return n.op.print(a, b);
        }
    }

    std::string operator()(const ternary_node<conditional> &) const
    {
        return fmt::format("(if {} then {} else {})", operands[0], operands[1], operands[2]);
    }

    std::string operator()(const variant::recursive_wrapper<sub_select> & node) const
    {
        return node.get().print();
    }
};

} // namespace

std::string print_double(double value)
{
    return fmt::format("{:f}", value);
}

std::string print_timestamp(const timespec & value, bool zulu)
{
    const auto t = breakdown_timestamp(value);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}{}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, t.nanosecond, zulu ? "Z" : "");
}

std::string print_duration(const time::duration & value)
{
    const std::int64_t m = value.seconds < 0 ? -1 : 1;
    // The magnitude in unsigned arithmetic: the smallest count has no
    // positive counterpart.
    const std::uint64_t s = value.seconds < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value.seconds)
                                              : static_cast<std::uint64_t>(value.seconds);
    const auto signed_part = [m](std::uint64_t magnitude) {
        return m * static_cast<std::int64_t>(magnitude);
    };
    return fmt::format(
        "{:+}years, {:+}months, {:+}days, {:+}hours, {:+}minutes, {:+}seconds.{}",
        static_cast<std::int64_t>(static_cast<std::uint64_t>(value.years) * static_cast<std::uint64_t>(m)),
        static_cast<std::int64_t>(static_cast<std::uint64_t>(value.months) * static_cast<std::uint64_t>(m)),
        static_cast<std::int64_t>(static_cast<std::uint64_t>(value.days) * static_cast<std::uint64_t>(m)),
        signed_part(s / 3600), signed_part(s % 3600 / 60), signed_part(s % 60),
        static_cast<std::int64_t>(static_cast<std::uint64_t>(value.nanoseconds) *
                                  static_cast<std::uint64_t>(m)));
}

std::vector<std::string> prepare_over(const over_clause & over)
{
    std::vector<std::string> parts;
    if (!over.window_name.empty()) parts.push_back(over.window_name);
    if (!over.partition.columns.empty())
        parts.push_back(fmt::format("PARTITION BY {}", fmt::join(over.partition.columns, ",")));
    if (over.range.is_set())
        parts.push_back(
            fmt::format("RANGE({},{})", bound_text(over.range.begin), bound_text(over.range.end)));
    return parts;
}

std::string print_infix(std::string_view symbol, std::string_view lhs, std::string_view rhs)
{
    return starts_with_letter(symbol) ? fmt::format("({1} {0} {2})", symbol, lhs, rhs)
                                      : fmt::format("({1}{0}{2})", symbol, lhs, rhs);
}

std::string print_prefix(std::string_view symbol, std::string_view operand)
{
    return starts_with_letter(symbol) ? fmt::format("{0} {1}", symbol, operand)
                                      : fmt::format("{0}{1}", symbol, operand);
}

std::string cast::print(std::string_view operand) const
{
    return fmt::format("cast({} as {})", operand, cast_name(type));
}

std::string lookup::print(std::string_view operand) const
{
    if (type == no_column_type) return fmt::format("lookup({})", operand);
    return fmt::format("lookup({}, {})", operand, column_type_text(type));
}

std::string aggregation_op::print(std::string_view operand) const
{
    return fmt::format("{}({})", type, operand);
}

std::string agg_timestamp::print(std::string_view operand) const
{
    return fmt::format("{}.$timestamp", operand);
}

std::string transformation_op::print(std::string_view operand) const
{
    if (parameters.empty()) return fmt::format("{}({})", type, operand);
    std::vector<std::string> texts;
    texts.reserve(parameters.size());
    for (const auto & parameter : parameters) {
        texts.push_back(std::visit(
            [](const auto & value) -> std::string {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::uint64_t>)
                    return std::to_string(value);
                else if constexpr (std::is_same_v<T, time::duration>)
                    return print_duration(value);
                else
                    return value;
            },
            parameter));
    }
    return fmt::format("{}({},{})", type, operand, fmt::join(texts, ","));
}

std::string window_op::print(std::string_view operand) const
{
    return fmt::format("{}({}) OVER({})", type, operand, fmt::join(prepare_over(over), " "));
}

std::string rounding::print(std::string_view operand) const
{
    const std::string_view name = type == rounding_type::lower   ? "floor"
                                  : type == rounding_type::upper ? "ceil"
                                                                 : "round";
    if (precision == 0 &&
        (type == rounding_type::nearest || type == rounding_type::lower || type == rounding_type::upper))
        return fmt::format("{}({})", name, operand);
    std::vector<std::string> parameters{std::to_string(precision)};
    if (type == rounding_type::inward)
        parameters.emplace_back("inward");
    else if (type == rounding_type::outward || static_cast<int>(type) > 4)
        parameters.emplace_back("outward");
    return fmt::format("{}({},{})", name, operand, fmt::join(parameters, ","));
}

std::string at_time_zone::print(std::string_view operand) const
{
    return fmt::format("{} AT TIME ZONE '{}'", operand, zone);
}

std::string time_weighted_avg::print(std::string_view lhs, std::string_view rhs) const
{
    return fmt::format("arithmetic_mean(time_weighted({},{}))", lhs, rhs);
}

std::string sub_select::print() const
{
    const auto begin = std::visit(
        [](const auto & value) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, identifier>)
                return value.str();
            else
                return print_timestamp(value, false);
        },
        range_begin);
    const auto end = std::visit(
        [](const auto & value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, identifier>)
                return value.str();
            else if constexpr (std::is_same_v<T, timespec>)
                return print_timestamp(value, false);
            else
                return print_duration(value);
        },
        range_end);
    return fmt::format("(SELECT {} FROM {} IN RANGE ({}, {}))", to_string(select), table, begin, end);
}

std::string to_string(const native_function & function)
{
    if (function.aggregation == aggregation_type::none) return function.column.str();
    return fmt::format("{}({})", function.aggregation, function.column.str());
}

std::string expression::print() const
{
    return fold_tree<std::string>(*this, list_printed_operands,
                                  [](const expression & node, std::span<std::string> operands) {
                                      return std::visit(printer{operands}, node.base());
                                  });
}

} // namespace yvo::query
