#include "query_results/expressions/operand_refusal.hpp"

#include "language/parse/time_arithmetic_refusal.hpp"
#include "query_results/columns/result_kind_rules.hpp"

#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace yvo::query {
namespace {

yvo_query_result_value_type_t refused_kind(const std::shared_ptr<timestamped_column> & column) noexcept
{
    return column ? column->value_type : yvo_query_result_none;
}

bool refused_kind_takes_arithmetic(yvo_query_result_value_type_t kind) noexcept
{
    return kind == yvo_query_result_double || kind == yvo_query_result_int64 ||
           kind == yvo_query_result_count || kind == yvo_query_result_none;
}

} // namespace

std::string arithmetic_refusal(std::string_view symbol,
                               const std::shared_ptr<timestamped_column> & left_column,
                               const std::shared_ptr<timestamped_column> & right_column)
{
    const auto left = refused_kind(left_column);
    const auto right = refused_kind(right_column);
    const bool times = left == yvo_query_result_timestamp || right == yvo_query_result_timestamp;
    const bool moves = symbol == "+" || symbol == "-";
    // + and - of a time stamp take another; no other arithmetic takes one.
    if (times && moves)
        return time_arithmetic_refusal(
            symbol, fmt::format("{} and {}", result_kind_name(left), result_kind_name(right)));
    if (times) return time_arithmetic_refusal(symbol, result_kind_name(yvo_query_result_timestamp));
    for (const auto kind : {left, right})
        if (!refused_kind_takes_arithmetic(kind))
            return fmt::format("Expected arithmetic type, got {}.", result_kind_name(kind));
    if (symbol == "&")
        return fmt::format("Cannot apply & to {} and {}: & takes two int64.", result_kind_name(left),
                           result_kind_name(right));
    return {};
}

std::string comparison_refusal(const std::shared_ptr<timestamped_column> & left,
                               const std::shared_ptr<timestamped_column> & right)
{
    return fmt::format("Cannot compare {} to {}.", result_kind_name(refused_kind(left)),
                       result_kind_name(refused_kind(right)));
}

std::string negation_refusal(const std::shared_ptr<timestamped_column> & operand)
{
    const auto kind = refused_kind(operand);
    if (kind == yvo_query_result_timestamp)
        return time_arithmetic_refusal("the minus sign", result_kind_name(kind));
    return fmt::format("Expected arithmetic type, got {}.", result_kind_name(kind));
}

} // namespace yvo::query
