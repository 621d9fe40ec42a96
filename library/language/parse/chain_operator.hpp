#pragma once

// The operator texts of the parsed expression tree, told apart once: the
// lowerings of expressions and conditions ask several questions of each
// operator of a chain (does it chain, at which level, which node does it
// make), and comparing the text against every spelling each time was a good
// part of their work.

#include <cstdint>
#include <string_view>

namespace yvo::query::ast {

enum class chain_operator : std::uint8_t
{
    none,
    // "=" and "==".
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
    plus,
    minus,
    times,
    divide,
    modulus,
    bitwise_and,
    concat,
    at_time_zone,
    as,
    and_,
    or_,
    in,
    not_in,
    like,
    not_like,
    ilike,
    not_ilike,
    // "~", "!~", "~*", "!~*".
    match,
    no_match,
    insensitive_match,
    no_insensitive_match,
};

// The operator a text of the tree names (lower case, as the grammar writes
// it), or none.
constexpr chain_operator classify_operator(std::string_view op) noexcept
{
    using enum chain_operator;
    switch (op.size())
    {
    case 1:
        switch (op[0])
        {
        case '=': return equal;
        case '<': return less;
        case '>': return greater;
        case '+': return plus;
        case '-': return minus;
        case '*': return times;
        case '/': return divide;
        case '%': return modulus;
        case '&': return bitwise_and;
        case '~': return match;
        default: return none;
        }
    case 2:
        if (op == "==") return equal;
        if (op == "!=") return not_equal;
        if (op == "<=") return less_equal;
        if (op == ">=") return greater_equal;
        if (op == "||") return concat;
        if (op == "as") return as;
        if (op == "or") return or_;
        if (op == "in") return in;
        if (op == "!~") return no_match;
        if (op == "~*") return insensitive_match;
        return none;
    case 3:
        if (op == "and") return and_;
        if (op == "!~*") return no_insensitive_match;
        return none;
    case 4: return op == "like" ? like : none;
    case 5: return op == "ilike" ? ilike : none;
    case 6: return op == "not in" ? not_in : none;
    case 8: return op == "not like" ? not_like : none;
    case 9: return op == "not ilike" ? not_ilike : none;
    case 12: return op == "at time zone" ? at_time_zone : none;
    default: return none;
    }
}

constexpr bool is_comparison(chain_operator op) noexcept
{
    return op >= chain_operator::equal && op <= chain_operator::greater_equal;
}

// The operators of conditions only: AND, OR, IN, LIKE and the regular
// expression matches.
constexpr bool is_condition_only(chain_operator op) noexcept { return op >= chain_operator::and_; }

} // namespace yvo::query::ast
