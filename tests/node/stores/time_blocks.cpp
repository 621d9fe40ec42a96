#include "node/stores/time_blocks.hpp"

#include <algorithm>

namespace yvo::test_node {

void time_blocks::changed_from(std::span<const std::int64_t> times, std::size_t from)
{
    // Blocks wholly before `from` (and before the end of both the rows
    // described and the rows now) keep their times.
    const auto kept = std::min({from, rows_, times.size()}) / rows_a_block;
    blocks_.resize(std::min(kept, blocks_.size()));
    for (auto first = blocks_.size() * rows_a_block; first < times.size(); first += rows_a_block) {
        const auto end = std::min(first + rows_a_block, times.size());
        block b{.least = times[first], .greatest = times[first], .sorted = true};
        for (auto r = first + 1; r < end; ++r) {
            b.least = std::min(b.least, times[r]);
            b.greatest = std::max(b.greatest, times[r]);
            if (times[r] < times[r - 1]) b.sorted = false;
        }
        blocks_.push_back(b);
    }
    rows_ = times.size();
    _in_order = true;
    for (std::size_t index = 0; index < blocks_.size(); ++index)
        if (!blocks_[index].sorted || (index != 0 && blocks_[index].least < blocks_[index - 1].greatest))
            _in_order = false;
}

} // namespace yvo::test_node
