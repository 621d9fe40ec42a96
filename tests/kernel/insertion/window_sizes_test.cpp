// The sizes a window object's insertion accepts: everything CREATE
// AGGREGATED TABLE refuses is refused there too, since an object decoded
// from a stored definition, or built by hand, never met that check; and the
// rows a row window drops after an insertion are whole hops of rows that
// are there.

#include "errors/kernel_error.hpp"
#include "kernel/insertion/row_window_drop.hpp"
#include "kernel/insertion/window_sizes.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

std::unique_ptr<window_object> object_of(const window_info::size_type & window,
                                         const window_info::size_type & hop)
{
    auto info = table_info();
    aggregate(info, 10, aggregation_type::sum, 2, 0);
    info.window_size = window;
    info.hop_size = hop;
    if (window.index() == 0) return std::make_unique<row_window_object>(info);
    return std::make_unique<time_window_object>(info);
}

TEST(window_sizes, what_create_refuses_an_insertion_refuses)
{
    using time::duration;
    const duration second_{0, 0, 0, 1, 0};
    const struct
    {
        window_info::size_type window, hop;
        bool accepted;
    } cases[] = {
        {std::uint64_t{1}, std::uint64_t{1}, true},
        {std::uint64_t{3}, std::uint64_t{5}, true},
        {std::uint64_t{0}, std::uint64_t{1}, false}, // a window of no rows
        {std::uint64_t{0}, std::uint64_t{3}, false},
        {std::uint64_t{2}, std::uint64_t{0}, false},
        {second_, second_, true},
        {duration{0, 1, 0, 0, 0}, duration{0, 1, 0, 0, 0}, true},
        {duration{}, second_, false},
        {second_, duration{}, false},
        {duration{0, 0, 0, -1, 0}, second_, false},
        // The first count that is not zero is negative, though the length
        // (40 days less a month) is positive.
        {duration{0, -1, 40, 0, 0}, second_, false},
        {second_, duration{0, -1, 40, 0, 0}, false},
        // Positive as CREATE counts it, of a negative length: no grid.
        {duration{0, 0, 1, -2 * 86'400, 0}, second_, false},
    };
    for (const auto & c : cases) {
        const auto object = object_of(c.window, c.hop);
        const std::string what = std::to_string(c.window.index()) + "/" + std::to_string(c.hop.index()) +
                                 (c.accepted ? " accepted" : " refused");
        EXPECT_EQ(!check_window_sizes(*object), c.accepted) << what;
        if (c.accepted) continue;
        auto table = buckets_for(*object);
        EXPECT_EQ(table_insert(*object, rows({1 * second}, {1}, {2.0}), table).error,
                  make_error_code(error::internal_error))
            << what;
        EXPECT_TRUE(object->empty_open_columns()) << what;
        EXPECT_TRUE(
            std::visit([](const auto & p) { return p.time_offsets.empty(); }, table.begin()->second.payload))
            << what;
    }
}

// Windows start every hop rows from the first pending row; the drop after
// an insertion with c rows before the cut-off lets go of whole hops of those
// rows only, and only of windows that are complete.
TEST(window_sizes, a_row_window_drops_whole_hops_of_rows_that_are_there)
{
    for (std::uint64_t w = 0; w <= 7; ++w)
        for (std::uint64_t h = 1; h <= 7; ++h)
            for (std::uint64_t c = 0; c <= 40; ++c) {
                const std::uint64_t drop = row_window_drop(w, h, c);
                SCOPED_TRACE(std::to_string(w) + "/" + std::to_string(h) + ", " + std::to_string(c) +
                             " rows");
                EXPECT_EQ(drop % h, 0u);
                EXPECT_LE(drop, c) << "drops rows that are not there, or not final";
                if (drop > 0) {
                    EXPECT_LE(drop - h + w, c) << "the last window dropped is not complete";
                }
            }
    // The kept rows, as the insertion specifies them, for windows of rows.
    EXPECT_EQ(row_window_drop(4, 2, 7), 4u);
    EXPECT_EQ(row_window_drop(3, 2, 6), 2u);
    EXPECT_EQ(row_window_drop(2, 5, 7), 5u);
    EXPECT_EQ(row_window_drop(4, 4, 10), 8u);
    EXPECT_EQ(row_window_drop(1, 3, 4), 3u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
