#pragma once

// The words of a select list's operator that refuses the kinds of its
// operands (the column operators raise yvo_e_incompatible_type and name
// nothing), for the statement's error trace: a comparison and a time stamp's
// arithmetic in the words a condition's type check gives them, another
// operand that takes no arithmetic by its kind.

#include "language/parse/expression.hpp"
#include "language/parse/operator_symbols.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace yvo::query {

// A missing column counts as kind none. `symbol` is the operator's (+, -,
// *, /, % or &); empty where the kinds would combine under it.
std::string arithmetic_refusal(std::string_view symbol, const std::shared_ptr<timestamped_column> & left,
                               const std::shared_ptr<timestamped_column> & right);
std::string comparison_refusal(const std::shared_ptr<timestamped_column> & left,
                               const std::shared_ptr<timestamped_column> & right);
std::string negation_refusal(const std::shared_ptr<timestamped_column> & operand);

// What the binary operator `Tag` refused of `left` and `right`; empty for
// an operator these words do not cover.
template <typename Tag>
std::string operand_refusal(const Tag &, const std::shared_ptr<timestamped_column> & left,
                            const std::shared_ptr<timestamped_column> & right)
{
    if constexpr (std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus> || std::is_same_v<Tag, times> ||
                  std::is_same_v<Tag, divide> || std::is_same_v<Tag, modulus> ||
                  std::is_same_v<Tag, bitwise_and>)
        return arithmetic_refusal(infix_symbol<Tag>(), left, right);
    else if constexpr (std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> ||
                       std::is_same_v<Tag, less> || std::is_same_v<Tag, less_equal> ||
                       std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal>)
        return comparison_refusal(left, right);
    else
        return {};
}

} // namespace yvo::query
