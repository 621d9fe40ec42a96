#pragma once

// The binary operators that expressions and conditions build alike: each
// lowering makes its own kind of node, with the same operation tag.

#include "language/parse/chain_operator.hpp"
#include "language/parse/expression.hpp"

namespace yvo::query {

// Calls `make(tag)` with the tag of a comparison, an arithmetic operator,
// & or ||; false, calling nothing, for any other operator.
template <typename Make> bool with_shared_operation(ast::chain_operator op, Make && make)
{
    using ast::chain_operator;
    switch (op) {
    case chain_operator::equal:
        make(equal{});
        return true;
    case chain_operator::not_equal:
        make(not_equal{});
        return true;
    case chain_operator::less:
        make(less{});
        return true;
    case chain_operator::less_equal:
        make(less_equal{});
        return true;
    case chain_operator::greater:
        make(greater{});
        return true;
    case chain_operator::greater_equal:
        make(greater_equal{});
        return true;
    case chain_operator::plus:
        make(plus{});
        return true;
    case chain_operator::minus:
        make(minus{});
        return true;
    case chain_operator::times:
        make(times{});
        return true;
    case chain_operator::divide:
        make(divide{});
        return true;
    case chain_operator::modulus:
        make(modulus{});
        return true;
    case chain_operator::bitwise_and:
        make(bitwise_and{});
        return true;
    case chain_operator::concat:
        make(concat{});
        return true;
    default:
        return false;
    }
}

} // namespace yvo::query
