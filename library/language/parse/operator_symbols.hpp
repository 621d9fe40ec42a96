#pragma once

// The symbols the printers write between the operands of the operators that
// expressions and conditions share.

#include "language/parse/expression.hpp"

#include <string_view>
#include <type_traits>

namespace yvo::query {

template <typename Tag> constexpr std::string_view infix_symbol() noexcept
{
    if constexpr (std::is_same_v<Tag, equal>)
        return "=";
    else if constexpr (std::is_same_v<Tag, not_equal>)
        return "!=";
    else if constexpr (std::is_same_v<Tag, less>)
        return "<";
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return "<=";
    else if constexpr (std::is_same_v<Tag, greater>)
        return ">";
    else if constexpr (std::is_same_v<Tag, greater_equal>)
        return ">=";
    else if constexpr (std::is_same_v<Tag, plus>)
        return "+";
    else if constexpr (std::is_same_v<Tag, minus>)
        return "-";
    else if constexpr (std::is_same_v<Tag, times>)
        return "*";
    else if constexpr (std::is_same_v<Tag, divide>)
        return "/";
    else if constexpr (std::is_same_v<Tag, modulus>)
        return "%";
    else if constexpr (std::is_same_v<Tag, bitwise_and>)
        return "&";
    else if constexpr (std::is_same_v<Tag, concat>)
        return "||";
    else
        return {};
}

} // namespace yvo::query
