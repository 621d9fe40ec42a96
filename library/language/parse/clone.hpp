#pragma once

// Independent copies of expression and condition trees: every operation
// node is rebuilt (with an empty dependency list), leaves are copied, and
// nothing is shared with the source but the compiled form of a regular
// expression.

#include "language/parse/expression.hpp"

#include <type_traits>

namespace yvo::query {

template <typename Tree>
struct cloner
{
    template <typename Tag>
    Tree clone_unwrapped(const unary_operation<Tree, Tag> & node) const
    {
        return variant::recursive_wrapper<unary_operation<Tree, Tag>>{
            unary_operation<Tree, Tag>{(*this)(node.operand), node.op}};
    }

    template <typename Tag>
    Tree clone_unwrapped(const binary_operation<Tree, Tag> & node) const
    {
        Tree lhs = (*this)(node.lhs);
        Tree rhs = (*this)(node.rhs);
        return variant::recursive_wrapper<binary_operation<Tree, Tag>>{
            binary_operation<Tree, Tag>{std::move(lhs), std::move(rhs), node.op}};
    }

    template <typename Tag>
    Tree clone_unwrapped(const ternary_operation<Tree, Tag> & node) const
    {
        Tree first = (*this)(node.first);
        Tree second = (*this)(node.second);
        Tree third = (*this)(node.third);
        return variant::recursive_wrapper<ternary_operation<Tree, Tag>>{
            ternary_operation<Tree, Tag>{std::move(first), std::move(second), std::move(third), node.op}};
    }

    // Records that hold no tree (sub-selects, value sets): a new node with a
    // copy of the record.
    template <typename Record>
    Tree clone_unwrapped(const Record & record) const
    {
        return variant::recursive_wrapper<Record>{Record{record}};
    }

    template <typename T>
    Tree operator()(const variant::recursive_wrapper<T> & node) const
    {
        return clone_unwrapped(node.get());
    }

    template <typename Leaf>
    Tree operator()(const Leaf & leaf) const
    {
        return Tree{leaf};
    }

    Tree operator()(const Tree & tree) const { return std::visit(*this, tree.base()); }
};

inline expression clone(const expression & e) { return cloner<expression>{}(e); }

} // namespace yvo::query
