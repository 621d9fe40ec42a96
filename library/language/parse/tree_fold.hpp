#pragma once

// Bottom-up folds of expression and condition trees without recursion: a
// tree as deep as the parser or the condition decoder lets it be is printed,
// copied or walked on a thread with a small stack.

#include <array>
#include <cstddef>
#include <span>
#include <variant>
#include <vector>

namespace yvo::query {

// The operands a node's result is made from, at most three.
template <typename Tree> struct tree_operands
{
    std::array<const Tree *, 3> nodes{};
    std::size_t count = 0;

    void add(const Tree & operand) noexcept { nodes[count++] = &operand; }
};

// The operands of an operation node, in order.
template <typename Tree> void list_tree_operands(const Tree & node, tree_operands<Tree> & list)
{
    std::visit(
        [&list](const auto & alternative) {
            if constexpr (requires { alternative.get().third; }) {
                list.add(alternative.get().first);
                list.add(alternative.get().second);
                list.add(alternative.get().third);
            } else if constexpr (requires { alternative.get().rhs; }) {
                list.add(alternative.get().lhs);
                list.add(alternative.get().rhs);
            } else if constexpr (requires { alternative.get().operand; })
                list.add(alternative.get().operand);
        },
        node.base());
}

// `operands(node, list)` fills `list` with the operands of `node` to fold
// first, left to right; `combine(node, results)` makes the node's result
// from theirs, in the same order.
template <typename Result, typename Tree, typename Operands, typename Combine>
Result fold_tree(const Tree & root, Operands operands, Combine combine)
{
    struct pending
    {
        const Tree * node;
        bool operands_done;
    };
    std::vector<pending> stack{{&root, false}};
    std::vector<Result> results;
    while (!stack.empty()) {
        const pending top = stack.back();
        stack.pop_back();
        tree_operands<Tree> list;
        operands(*top.node, list);
        if (!top.operands_done && list.count != 0) {
            stack.push_back({top.node, true});
            for (std::size_t i = list.count; i-- > 0;)
                stack.push_back({list.nodes[i], false});
            continue;
        }
        const auto first = results.end() - static_cast<std::ptrdiff_t>(list.count);
        Result made = combine(*top.node, std::span<Result>{first, results.end()});
        results.erase(first, results.end());
        results.push_back(std::move(made));
    }
    return std::move(results.back());
}

} // namespace yvo::query
