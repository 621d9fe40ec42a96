#include "language/grammar/parse_context.hpp"
#include "language/parse/lower_expression.hpp"
#include "language/parse/reserved.hpp"

#include <array>
#include <limits>
#include <utility>

namespace yvo::query {

namespace {

std::string lowered(std::string_view text)
{
    std::string out{text};
    for (char & c : out)
        c = grammar::to_lower(c);
    return out;
}

template <typename T, std::size_t N>
std::optional<T> find_word(const std::array<std::pair<std::string_view, T>, N> & table, std::string_view text)
{
    const std::string key = lowered(text);
    for (const auto & [word, value] : table)
        if (word == key) return value;
    return std::nullopt;
}

} // namespace

std::optional<cast_type> to_cast_type(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, cast_type>, 4> table{
        {{"epoch_ns", cast_type::epoch_ns},
         {"epoch_us", cast_type::epoch_us},
         {"epoch_ms", cast_type::epoch_ms},
         {"epoch_s", cast_type::epoch_s}}};
    return find_word(table, text);
}

std::optional<rounding_type> to_rounding_type(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, rounding_type>, 5> table{
        {{"nearest", rounding_type::nearest},
         {"lower", rounding_type::lower},
         {"upper", rounding_type::upper},
         {"inward", rounding_type::inward},
         {"outward", rounding_type::outward}}};
    return find_word(table, text);
}

std::optional<aggregation_type> to_quantile_method(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, aggregation_type>, 3> table{
        {{"histogram", aggregation_type::histogram},
         {"qdigest", aggregation_type::qdigest},
         {"tdigest", aggregation_type::tdigest}}};
    return find_word(table, text);
}

namespace ast {

std::optional<std::int64_t> get_ast_int_literal(const node & value)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (const auto * held = get_if<literal>(value)) {
        if (const auto * number = std::get_if<std::uint64_t>(&held->value);
            number != nullptr && *number <= largest)
            return static_cast<std::int64_t>(*number);
        return std::nullopt;
    }
    if (const auto * minus = get_if<unary>(value);
        minus != nullptr && minus->op == ast::chain_operator::minus) {
        if (const auto * held = get_if<literal>(minus->operand.get())) {
            if (const auto * number = std::get_if<std::uint64_t>(&held->value);
                number != nullptr && *number <= largest + 1)
                return static_cast<std::int64_t>(std::uint64_t{0} - *number);
        }
    }
    return std::nullopt;
}

std::optional<std::string> get_ast_identifier_name(const node & value)
{
    const auto * column = get_if<identifier>(value);
    if (column == nullptr || !column->qualifier.empty() || !column->json_path.empty()) return std::nullopt;
    return column->name;
}

std::optional<kernel::column_type> get_ast_column_type(const node & value)
{
    using kernel::column_type;
    static constexpr std::array<std::pair<std::string_view, column_type>, 9> table{
        {{"float", column_type::double_},
         {"double", column_type::double_},
         {"binary", column_type::blob},
         {"blob", column_type::blob},
         {"bigint", column_type::int64},
         {"int64", column_type::int64},
         {"timestamp", column_type::timestamp},
         {"string", column_type::string},
         {"symbol", column_type::symbol}}};
    const auto name = get_ast_identifier_name(value);
    if (!name) return std::nullopt;
    return find_word(table, *name);
}

} // namespace ast

expression make_aggregation(aggregation_type type, expression e, std::optional<over_clause> over)
{
    if (over) return make_unary(window_op{type, std::move(*over)}, std::move(e));
    return make_unary(aggregation_op{type}, std::move(e));
}

expression make_has_value(expression e, bool negated)
{
    return make_unary(has_value{negated}, make_aggregation(aggregation_type::count, std::move(e)));
}

expression make_has_null(expression e, bool negated)
{
    return make_binary(has_null{negated},
                       make_aggregation(aggregation_type::count, reserved::identifier::timestamp),
                       make_aggregation(aggregation_type::count, std::move(e)));
}

expression make_lookup(std::string table, kernel::column_type type, expression key)
{
    if (table.empty()) return make_unary(lookup{type}, std::move(key));
    return make_unary(lookup{type}, make_binary(concat{}, expression{std::move(table)}, std::move(key)));
}

expression make_transformation(transformation_type type, expression e,
                               std::vector<transformation_parameter> parameters)
{
    transformation_op op{type, {}};
    for (auto & parameter : parameters)
        op.parameters.push_back(std::move(parameter));
    return make_unary(std::move(op), std::move(e));
}

std::string_view validate_transformation_op(const transformation_op & op) noexcept
{
    const std::size_t n = op.parameters.size();
    switch (op.type) {
    case transformation_type::moving_average:
    case transformation_type::moving_sum:
    case transformation_type::moving_min:
    case transformation_type::moving_max:
        return n == 1 ? "" : "two arguments";
    case transformation_type::cumulative_sum:
    case transformation_type::cumulative_product:
        return n == 0 ? "" : "one argument";
    case transformation_type::exponential_moving_average:
        return n == 1 || n == 2 ? "" : "two or three arguments";
    case transformation_type::macd:
        return n <= 2 ? "" : "one, two, or three arguments";
    case transformation_type::rsi:
        return n <= 1 ? "" : "one or two arguments";
    default:
        return "";
    }
}

} // namespace yvo::query
