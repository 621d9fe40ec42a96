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

#include "language/parse/junction_chains.hpp"
#include "language/parse/recursive_wrapper.hpp"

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
    for (const auto * operand : operands) {
        if constexpr (std::is_invocable_r_v<bool, Lower &, decltype(*operand),
                                            std::vector<Tree, Allocator> &>) {
            if (!lower(*operand, lowered)) return false;
        } else {
            std::optional<Tree> one = lower(*operand);
            if (!one) return false;
            lowered.push_back(std::move(*one));
        }
    }
    return true;
}

// No operator of the chain is grouped in halves (below).
struct left_fold_only
{
    template <typename Op> constexpr bool operator()(const Op &) const noexcept { return false; }
};

namespace detail {

// A combine that takes the left operand by reference and returns bool
// writes the combined tree there (no tree is handed back).
template <typename Combine, typename Op, typename Tree> constexpr bool combines_in_place() noexcept
{
    if constexpr (std::is_invocable_v<Combine &, const Op &, int, Tree &, Tree &&>)
        return std::is_same_v<std::invoke_result_t<Combine &, const Op &, int, Tree &, Tree &&>, bool>;
    else
        return false;
}

// An operator waiting for its right operand: its level and its place in the
// chain.
template <typename Op> struct pending_operator
{
    Op op;
    int level;
    std::size_t index;
};

// Where the specified fold would have stopped first.
struct chain_fold_failure
{
    int level = 0;
    std::size_t index = 0;
    std::exception_ptr thrown;
    bool met = false;

    template <typename Op> bool comes_before(const pending_operator<Op> & other) const noexcept
    {
        return met && (level > other.level || (level == other.level && index < other.index));
    }
    template <typename Op> void remember(const pending_operator<Op> & at, std::exception_ptr why) noexcept
    {
        if (comes_before(at)) return;
        *this = chain_fold_failure{at.level, at.index, std::move(why), true};
    }
};

} // namespace detail

// `operands` has one more element than `operators`; operators[i] stands
// between operands[i] and operands[i + 1]. `priority(op)` gives an
// operator's level, higher binding tighter; a level of 0 or less is never
// combined and gives an empty result. `combine(op, level, lhs, rhs)` returns
// the combined tree or nothing, or throws; or, taking `lhs` as `Tree &`,
// writes the combined tree into it and returns whether it combined.
//
// `grouped(op)` names the associative operators (AND, OR) whose runs, once
// longer than longest_left_folded_junction operands, are grouped in halves
// instead of folded to the left (junction_chains.hpp); a run is the
// operands that one operator joins at one level, with no looser operator
// between them.
//
// `operators` is a contiguous range of operators of any kind (texts, codes).
template <typename Tree, typename Operators, typename Priority, typename Combine,
          typename Allocator = std::allocator<Tree>, typename Grouped = left_fold_only>
[[gnu::noinline]] std::optional<Tree> fold_operator_chain(std::vector<Tree, Allocator> operands,
                                                          const Operators & operators, Priority priority,
                                                          Combine combine, Grouped grouped = {})
{
    using op_type = std::remove_cvref_t<decltype(*std::data(operators))>;
    constexpr bool combines_in_place = detail::combines_in_place<Combine, op_type, Tree>();
    if (operands.size() != std::size(operators) + 1) return std::nullopt;

    using pending = detail::pending_operator<op_type>;

    // The operand stack holds the places of the operands in `operands`: a
    // combined tree is written where its left operand lies, so no operand
    // is moved to make room. The bottom is always the first operand.
    // A long chain's stacks grow from the record blocks, as its operands.
    boost::container::small_vector<std::size_t, 8, variant::detail::record_allocator<std::size_t>> stacked;
    stacked.reserve(operands.size());
    boost::container::small_vector<pending, 8, variant::detail::record_allocator<pending>> waiting;
    waiting.reserve(std::size(operators));
    detail::chain_fold_failure first;

    // One combination: the tree at `left` becomes `at`'s operator over it
    // and the tree at `right`, which is handed on where it lies.
    const auto combine_at = [&](const pending & at, std::size_t left, std::size_t right) {
        Tree & lhs = operands[left];
        Tree & rhs = operands[right];
        if (first.comes_before(at)) return; // never reached by the specified fold
        if (at.level <= 0) {
            first.remember(at, nullptr);
            return;
        }
        try {
            if constexpr (combines_in_place) {
                if (!combine(at.op, at.level, lhs, std::move(rhs))) first.remember(at, nullptr);
            } else {
                std::optional<Tree> combined = combine(at.op, at.level, std::move(lhs), std::move(rhs));
                if (combined)
                    lhs = std::move(*combined);
                else
                    first.remember(at, nullptr);
            }
        } catch (...) {
            first.remember(at, std::current_exception());
        }
    };

    // The operands of waiting[first_op, first_op + count) (the last count + 1
    // places of the operand stack, from `bottom`) grouped in halves: the
    // left half, the right half, then the operator between them.
    const auto combine_halves = [&](auto & self, std::size_t bottom, std::size_t first_op,
                                    std::size_t count) -> void {
        if (count == 0) return;
        const std::size_t left_ops = count / 2;
        self(self, bottom, first_op, left_ops);
        self(self, bottom + left_ops + 1, first_op + left_ops + 1, count - left_ops - 1);
        combine_at(waiting[first_op + left_ops], stacked[bottom], stacked[bottom + left_ops + 1]);
    };

    // The run of one grouped operator at the top of `waiting` (else its top
    // operator alone) combined, and taken off both stacks.
    const auto reduce = [&] {
        const pending top = waiting.back();
        std::size_t count = 1;
        if (grouped(top.op))
            while (count < waiting.size() && waiting[waiting.size() - count - 1].op == top.op &&
                   waiting[waiting.size() - count - 1].level == top.level)
                ++count;
        const std::size_t first_op = waiting.size() - count;
        const std::size_t bottom = stacked.size() - count - 1;
        if (count + 1 > longest_left_folded_junction) {
            combine_halves(combine_halves, bottom, first_op, count);
        } else {
            for (std::size_t k = 0; k < count; ++k)
                combine_at(waiting[first_op + k], stacked[bottom], stacked[bottom + k + 1]);
        }
        waiting.resize(first_op);
        stacked.resize(bottom + 1);
    };

    stacked.push_back(0);
    for (std::size_t i = 0; i < std::size(operators); ++i) {
        const int level = priority(operators[i]);
        while (!waiting.empty() && waiting.back().level >= level) {
            // A grouped operator's run goes on: it is combined whole.
            if (waiting.back().level == level && waiting.back().op == operators[i] && grouped(operators[i]))
                break;
            reduce();
        }
        waiting.push_back({operators[i], level, i});
        stacked.push_back(i + 1);
    }
    while (!waiting.empty())
        reduce();

    if (first.met) {
        if (first.thrown) std::rethrow_exception(first.thrown);
        return std::nullopt;
    }
    return std::move(operands.front());
}

} // namespace yvo::query
