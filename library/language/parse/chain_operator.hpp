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
        switch (op[0])
        {
        case '=': return op[1] == '=' ? equal : none;
        case '!': return op[1] == '=' ? not_equal : op[1] == '~' ? no_match : none;
        case '<': return op[1] == '=' ? less_equal : none;
        case '>': return op[1] == '=' ? greater_equal : none;
        case '|': return op[1] == '|' ? concat : none;
        case '~': return op[1] == '*' ? insensitive_match : none;
        case 'a': return op[1] == 's' ? as : none;
        case 'o': return op[1] == 'r' ? or_ : none;
        case 'i': return op[1] == 'n' ? in : none;
        default: return none;
        }
    case 3:
        if (op[0] == 'a' && op[1] == 'n' && op[2] == 'd') return and_;
        if (op[0] == '!' && op[1] == '~' && op[2] == '*') return no_insensitive_match;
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

// The levels both lowerings give the operators they share, higher binding
// tighter: products, then sums (with || and AT TIME ZONE), comparisons and
// &; 0 for the others.
constexpr int shared_level(chain_operator op) noexcept
{
    switch (op)
    {
    case chain_operator::times:
    case chain_operator::divide:
    case chain_operator::modulus: return 50;
    case chain_operator::plus:
    case chain_operator::minus:
    case chain_operator::concat:
    case chain_operator::at_time_zone: return 40;
    case chain_operator::bitwise_and: return 20;
    default: return is_comparison(op) ? 30 : 0;
    }
}

} // namespace yvo::query::ast
