#pragma once

// Chains of ANDs or of ORs: how the lowering of conditions groups their
// operands, and how many levels of the tree they take, which the grammar's
// depth limit counts.
//
// A chain of at most `longest_left_folded_junction` operands is the left fold
// that the operators' order gives ((a AND b) AND c). A longer one is grouped
// in halves, and each half again, so that n conditions take ceil(log2 n)
// levels of the tree instead of n - 1: a flat chain of 100 000 conditions is
// 17 levels deep, and every pass that recurses over a condition stays within
// the stack the depth limit guards. AND and OR give one three-valued result
// however their operands are grouped, and the grouping keeps the operands in
// their order (the leftmost is still the first one evaluated).

#include <cstddef>
#include <cstdint>

namespace yvo::query {

inline constexpr std::size_t longest_left_folded_junction = 16;

// The levels a chain of `operands` operands of one AND or OR takes.
constexpr int junction_chain_levels(std::uint64_t operands) noexcept
{
    if (operands <= 1) return 0;
    if (operands <= longest_left_folded_junction) return static_cast<int>(operands - 1);
    int levels = 0;
    for (std::uint64_t span = 1; span < operands && levels < 64; span *= 2)
        ++levels;
    return levels;
}

static_assert(junction_chain_levels(2) == 1 && junction_chain_levels(16) == 15);
static_assert(junction_chain_levels(17) == 5 && junction_chain_levels(100'000) == 17);

} // namespace yvo::query
