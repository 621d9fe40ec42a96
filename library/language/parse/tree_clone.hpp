#pragma once

// How `clone` copies the value and condition trees, for the two files that
// define it: every operation node is rebuilt (with an empty dependency
// list), leaves are copied, and nothing is shared with the source but the
// compiled form of a regular expression. The copy is made bottom-up without
// recursion, so a tree of any depth is copied on a small stack.

#include "language/parse/expression.hpp"
#include "language/parse/tree_fold.hpp"

#include <span>
#include <type_traits>

namespace yvo::query {

template <typename Tree> struct cloner
{
    // A node rebuilt over its copied operands.
    std::span<Tree> operands;

    template <typename Tag> Tree clone_unwrapped(const unary_operation<Tree, Tag> & node) const
    {
        return variant::recursive_wrapper<unary_operation<Tree, Tag>>{
            unary_operation<Tree, Tag>{std::move(operands[0]), node.op}};
    }

    template <typename Tag> Tree clone_unwrapped(const binary_operation<Tree, Tag> & node) const
    {
        return variant::recursive_wrapper<binary_operation<Tree, Tag>>{
            binary_operation<Tree, Tag>{std::move(operands[0]), std::move(operands[1]), node.op}};
    }

    template <typename Tag> Tree clone_unwrapped(const ternary_operation<Tree, Tag> & node) const
    {
        return variant::recursive_wrapper<ternary_operation<Tree, Tag>>{ternary_operation<Tree, Tag>{
            std::move(operands[0]), std::move(operands[1]), std::move(operands[2]), node.op}};
    }

    // Records that hold no tree (sub-selects, value sets): a new node with a
    // copy of the record.
    template <typename Record> Tree clone_unwrapped(const Record & record) const
    {
        return variant::recursive_wrapper<Record>{Record{record}};
    }

    template <typename T> Tree operator()(const variant::recursive_wrapper<T> & node) const
    {
        return clone_unwrapped(node.get());
    }

    template <typename Leaf> Tree operator()(const Leaf & leaf) const { return Tree{leaf}; }
};

template <typename Tree> Tree clone_tree(const Tree & tree)
{
    return fold_tree<Tree>(tree, list_tree_operands<Tree>, [](const Tree & node, std::span<Tree> operands) {
        return std::visit(cloner<Tree>{operands}, node.base());
    });
}

} // namespace yvo::query
