#include "node/stores/time_blocks.hpp"

#include <algorithm>

namespace yvo::test_node {

time_blocks::block time_blocks::block_of(std::span<const std::int64_t> times, std::size_t first,
                                         std::size_t count)
{
    block b{.first = first,
            .count = count,
            .least = times[first],
            .greatest = times[first],
            .sorted = true,
            .ordered = {}};
    for (auto r = first + 1; r < first + count; ++r) {
        b.least = std::min(b.least, times[r]);
        b.greatest = std::max(b.greatest, times[r]);
        if (times[r] < times[r - 1]) b.sorted = false;
    }
    if (!b.sorted) {
        const auto rows = times.subspan(first, count);
        b.ordered.assign(rows.begin(), rows.end());
        std::ranges::sort(b.ordered);
    }
    return b;
}

void time_blocks::add_blocks(std::span<const std::int64_t> times, std::size_t first)
{
    for (; first < times.size(); first += rows_a_block)
        blocks_.push_back(block_of(times, first, std::min(rows_a_block, times.size() - first)));
}

void time_blocks::describe(std::span<const std::int64_t> times, std::size_t from)
{
    rows_ = times.size();
    // Blocks before `from` are as they were: an order they broke stays
    // broken, and only the blocks from there on are looked at, so that rows
    // appended one at a time cost their own block, not every block.
    if (first_out_of_order_ >= from) {
        first_out_of_order_ = no_block;
        for (auto index = from; index < blocks_.size(); ++index)
            if (!blocks_[index].sorted ||
                (index != 0 && blocks_[index].least < blocks_[index - 1].greatest)) {
                first_out_of_order_ = index;
                break;
            }
    }
    in_order_ = first_out_of_order_ == no_block;
}

void time_blocks::changed_from(std::span<const std::int64_t> times, std::size_t from)
{
    // Blocks wholly before `from` (and before the end of both the rows
    // described and the rows now) keep their times; the last one kept is
    // filled up again when it is short, so that rows appended a few at a
    // time still make full blocks.
    const auto kept = std::min({from, rows_, times.size()});
    while (!blocks_.empty() && blocks_.back().first + blocks_.back().count > kept)
        blocks_.pop_back();
    if (!blocks_.empty() && blocks_.back().count < rows_a_block) blocks_.pop_back();
    const auto kept_blocks = blocks_.size();
    add_blocks(times, blocks_.empty() ? 0 : blocks_.back().first + blocks_.back().count);
    describe(times, kept_blocks);
}

void time_blocks::removed(std::span<const std::int64_t> times, std::span<const std::size_t> gone)
{
    if (gone.size() + times.size() != rows_ || (!gone.empty() && gone.back() >= rows_)) {
        blocks_.clear();
        changed_from(times, 0);
        return;
    }
    // A block without removed rows keeps its times, only its rows move up.
    auto next_gone = gone.begin();
    std::size_t gone_before = 0;
    std::vector<block> after;
    after.reserve(blocks_.size());
    for (auto & b : blocks_) {
        std::size_t taken = 0;
        for (; next_gone != gone.end() && *next_gone < b.first + b.count; ++next_gone)
            ++taken;
        const auto first = b.first - gone_before;
        gone_before += taken;
        if (taken == 0) {
            b.first = first;
            after.push_back(std::move(b));
        } else if (taken < b.count) {
            after.push_back(block_of(times, first, b.count - taken));
        }
    }
    blocks_ = std::move(after);
    describe(times, 0);
}

} // namespace yvo::test_node
