#pragma once

// The fold shared by the lowerings of expressions and conditions: a chain of
// left-associative binary operators regrouped by priority in one pass over
// the chain, with a stack of operands and a stack of operators.
//
// The result is the tree of the specified fold, which combines all the
// operators of the highest level from left to right, then those of the next
// level, and so on; it also ends the same way when a combination fails. That
// fold stops at the first failure in its order (the higher level first, then
// the leftmost), so the failure met first here is only remembered: the
// combinations that come before it in that order still run, those after it
// are skipped, and the earliest one decides between an empty result and an
// exception.

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::query {

// The operands of a chain lowered one by one, in order, into `lowered`;
// false as soon as `lower` gives nothing for one. `lower` returns the
// lowered operand, or appends it to `lowered` itself and returns whether it
// did (so that a leaf can be made in its place there). Lowering recurses
// through each operand, so this is out of line: the frames of that
// recursion then hold one lowered operand each, not the chain's own state.
template <typename Tree, typename Allocator, typename Operands, typename Lower>
[[gnu::noinline]] bool lower_chain_operands(const Operands & operands, Lower lower,
                                            std::vector<Tree, Allocator> & lowered)
{
    lowered.reserve(operands.size());
    for (const auto * operand : operands)
    {
        if constexpr (std::is_invocable_r_v<bool, Lower &, decltype(*operand), std::vector<Tree, Allocator> &>)
        {
            if (!lower(*operand, lowered)) return false;
        }
        else
        {
            std::optional<Tree> one = lower(*operand);
            if (!one) return false;
            lowered.push_back(std::move(*one));
        }
    }
    return true;
}

// `operands` has one more element than `operators`; operators[i] stands
// between operands[i] and operands[i + 1]. `priority(op)` gives an
// operator's level, higher binding tighter; a level of 0 or less is never
// combined and gives an empty result. `combine(op, level, lhs, rhs)` returns
// the combined tree or nothing, or throws; or, taking `lhs` as `Tree &`,
// writes the combined tree into it and returns whether it combined.
//
// `operators` is a contiguous range of operators of any kind (texts, codes).
template <typename Tree, typename Operators, typename Priority, typename Combine,
          typename Allocator = std::allocator<Tree>>
[[gnu::noinline]] std::optional<Tree> fold_operator_chain(std::vector<Tree, Allocator> operands,
                                                          const Operators & operators, Priority priority,
                                                          Combine combine)
{
    using op_type = std::remove_cvref_t<decltype(*std::data(operators))>;
    // A combine that takes the left operand by reference and returns bool
    // writes the combined tree there (no tree is handed back).
    constexpr bool combines_in_place = [] {
        if constexpr (std::is_invocable_v<Combine &, const op_type &, int, Tree &, Tree &&>)
            return std::is_same_v<std::invoke_result_t<Combine &, const op_type &, int, Tree &, Tree &&>, bool>;
        else
            return false;
    }();
    if (operands.size() != std::size(operators) + 1) return std::nullopt;

    struct pending
    {
        op_type op;
        int level;
        std::size_t index;
    };
    // Where the specified fold would have stopped first.
    struct failure
    {
        int level = 0;
        std::size_t index = 0;
        std::exception_ptr thrown;
        bool met = false;

        bool comes_before(const pending & other) const noexcept
        {
            return met && (level > other.level || (level == other.level && index < other.index));
        }
        void remember(const pending & at, std::exception_ptr why) noexcept
        {
            if (comes_before(at)) return;
            *this = failure{at.level, at.index, std::move(why), true};
        }
    };

    // The operand stack holds the places of the operands in `operands`: a
    // combined tree is written where its left operand lies, so no operand
    // is moved to make room. The bottom is always the first operand.
    boost::container::small_vector<std::size_t, 8> stacked;
    stacked.reserve(operands.size());
    boost::container::small_vector<pending, 8> waiting;
    waiting.reserve(std::size(operators));
    failure first;

    const auto reduce = [&] {
        const pending top = waiting.back();
        waiting.pop_back();
        // The right operand is handed on where it lies: its place is off
        // the stack from now on.
        Tree & rhs = operands[stacked.back()];
        stacked.pop_back();
        Tree & lhs = operands[stacked.back()];
        if (first.comes_before(top)) return; // never reached by the specified fold
        if (top.level <= 0) {
            first.remember(top, nullptr);
            return;
        }
        try {
            if constexpr (combines_in_place) {
                if (!combine(top.op, top.level, lhs, std::move(rhs))) first.remember(top, nullptr);
            } else {
                std::optional<Tree> combined = combine(top.op, top.level, std::move(lhs), std::move(rhs));
                if (combined)
                    lhs = std::move(*combined);
                else
                    first.remember(top, nullptr);
            }
        } catch (...) {
            first.remember(top, std::current_exception());
        }
    };

    stacked.push_back(0);
    for (std::size_t i = 0; i < std::size(operators); ++i) {
        const int level = priority(operators[i]);
        while (!waiting.empty() && waiting.back().level >= level) reduce();
        waiting.push_back({operators[i], level, i});
        stacked.push_back(i + 1);
    }
    while (!waiting.empty()) reduce();

    if (first.met) {
        if (first.thrown) std::rethrow_exception(first.thrown);
        return std::nullopt;
    }
    return std::move(operands.front());
}

} // namespace yvo::query
