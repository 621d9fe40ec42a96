#pragma once

// Where an entry's rows lie in time, so that a request with time ranges
// visits only the rows near its ranges, not every row of the entries they
// meet: rows stay in arrival order, and each block of them (up to a fixed
// number of rows in a row) keeps its least and greatest time and its times
// in order. A block that holds no time inside a range is passed over whole,
// also when rows of far apart times share it (writers pushing at once); the
// rows of the others are still tested one by one, so an answer is what a
// test of every row gives. Rows mostly arrive in time order: a range then
// meets a few blocks, found by binary search.
//
// Every change to an entry's times tells its blocks from which row on the
// times changed (`changed_from`), or which rows went (`removed`: only the
// blocks that held them are made again, the others move up); blocks that
// count other rows than their entry has are not trusted, and the whole entry
// is visited.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace yvo::test_node {

class time_blocks
{
  public:
    static constexpr std::size_t rows_a_block = 512;

    // The times from row `from` on changed (rows were appended, replaced or
    // removed there); `times` are the entry's times now.
    void changed_from(std::span<const std::int64_t> times, std::size_t from);
    // The rows `gone` (ascending, numbered as they were) went, the others
    // moved up; `times` are the entry's times now.
    void removed(std::span<const std::int64_t> times, std::span<const std::size_t> gone);

    // Calls `visit(first, count)` in row order for runs of rows that hold
    // every row of `times` inside one of `ranges` ([begin, end) in
    // nanoseconds, sorted, joined where they touch, as `merged_ranges` gives
    // them), and maybe rows outside them.
    template <typename Range, typename Visit>
    void visit_near(std::span<const std::int64_t> times, const std::vector<std::pair<Range, Range>> & ranges,
                    Visit && visit) const
    {
        visit_split(
            times, ranges, visit,
            [&](std::size_t first, std::size_t count, std::int64_t, std::int64_t) { visit(first, count); });
    }

    // The same, but a block whose every row lies inside one range is given
    // to `inside(first, count, least, greatest)` instead, in row order too
    // (a count or a time summary need not test its rows).
    template <typename Range, typename Visit, typename Inside>
    void visit_split(std::span<const std::int64_t> times, const std::vector<std::pair<Range, Range>> & ranges,
                     Visit && visit, Inside && inside) const
    {
        if (times.empty() || ranges.empty()) return;
        if (rows_ != times.size()) {
            visit(std::size_t{0}, times.size());
            return;
        }
        std::size_t run_first = 0;
        std::size_t run_count = 0;
        const auto flush = [&] {
            if (run_count != 0) visit(run_first, run_count);
            run_count = 0;
        };
        std::size_t next = 0;
        const auto add = [&](std::size_t index) {
            // A block may meet two ranges: it is visited once.
            if (index < next) return;
            next = index + 1;
            const auto & b = blocks_[index];
            const auto first = b.first;
            const auto count = b.count;
            // The first range that ends after the block's least time.
            const auto after = std::ranges::upper_bound(ranges, static_cast<Range>(b.least), {},
                                                        [](const auto & range) { return range.second; });
            if (after == ranges.end() || static_cast<Range>(b.greatest) < after->first) return;
            if (after->first <= static_cast<Range>(b.least) &&
                static_cast<Range>(b.greatest) < after->second) {
                flush();
                inside(first, count, b.least, b.greatest);
                return;
            }
            if (!holds_time_in(b, times, after, ranges.end())) return;
            if (run_count != 0 && run_first + run_count == first) {
                run_count += count;
                return;
            }
            flush();
            run_first = first;
            run_count = count;
        };
        if (in_order_) {
            // Blocks in time order: those meeting a range follow one another
            // from the first whose greatest time reaches its begin.
            for (const auto & range : ranges) {
                auto index = static_cast<std::size_t>(
                    std::ranges::lower_bound(blocks_, range.first, {},
                                             [](const block & b) { return static_cast<Range>(b.greatest); }) -
                    blocks_.begin());
                for (; index < blocks_.size() && static_cast<Range>(blocks_[index].least) < range.second;
                     ++index)
                    add(index);
            }
        } else {
            for (std::size_t index = 0; index < blocks_.size(); ++index)
                add(index);
        }
        flush();
    }

    // The rows the blocks describe, and whether every time follows the one
    // before it or equals it (known only while they describe the entry).
    std::size_t rows() const noexcept { return rows_; }
    bool in_order() const noexcept { return in_order_; }

  private:
    struct block
    {
        // The block's rows: `count` from row `first`.
        std::size_t first = 0;
        std::size_t count = 0;
        std::int64_t least = 0;
        std::int64_t greatest = 0;
        // Whether the block's times are in order; when they are not, they
        // are kept in order here.
        bool sorted = true;
        std::vector<std::int64_t> ordered;
    };

    static block block_of(std::span<const std::int64_t> times, std::size_t first, std::size_t count);
    // Appends blocks for the rows from `first` on.
    void add_blocks(std::span<const std::int64_t> times, std::size_t first);
    // Tells the rows and the order anew, the blocks from `from` on being new.
    void describe(std::span<const std::int64_t> times, std::size_t from);

    // Whether a time of the block lies inside one of `ranges` (those from
    // `from` on: the first that ends after the block's least time), by
    // binary search in its times in order.
    template <typename Iterator>
    static bool holds_time_in(const block & b, std::span<const std::int64_t> times, Iterator from,
                              Iterator end)
    {
        const auto in_order = b.sorted ? times.subspan(b.first, b.count) : std::span{b.ordered};
        for (; from != end && from->first <= static_cast<decltype(from->first)>(b.greatest); ++from) {
            const auto at = std::ranges::lower_bound(in_order, from->first, {}, [](std::int64_t time) {
                return static_cast<decltype(from->first)>(time);
            });
            if (at != in_order.end() && static_cast<decltype(from->first)>(*at) < from->second) return true;
        }
        return false;
    }

    static constexpr std::size_t no_block = static_cast<std::size_t>(-1);

    std::vector<block> blocks_;
    std::size_t rows_ = 0;
    bool in_order_ = true;
    // The first block whose times are out of order, or that begins before
    // the block ahead of it ends; `no_block` when none.
    std::size_t first_out_of_order_ = no_block;
};

} // namespace yvo::test_node
