#include "util/row_pieces.hpp"
#include "util/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::util;

// Every task runs once and its writes are there when the call returns; the
// thread sanitizer's build checks that it sees this ordering too.
TEST(side_by_side, every_task_runs_once_and_its_writes_are_seen)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        std::vector<std::size_t> seen(count, 0);
        std::vector<std::size_t> inputs(count);
        for (std::size_t k = 0; k < count; ++k)
            inputs[k] = k * 3;
        run_side_by_side(count, [&](std::size_t k) { seen[k] += inputs[k] + 1; });
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(seen[k], k * 3 + 1) << count;
    }
}

// A task that throws: the caller gets the exception only once no task is
// still running (they write into the caller's frame).
TEST(side_by_side, a_failure_reaches_the_caller_once_the_others_ended)
{
    std::atomic<int> running{0};
    std::atomic<int> still_running_at_return{-1};
    try {
        run_side_by_side(64, [&](std::size_t k) {
            ++running;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            if (k == 5) throw std::runtime_error{"piece 5"};
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error & e) {
        still_running_at_return = running.load();
        EXPECT_STREQ(e.what(), "piece 5");
    }
    EXPECT_EQ(still_running_at_return.load(), 0);
}

// Work handed out from inside a task (a row pass within a grouped request).
TEST(side_by_side, tasks_hand_out_tasks_of_their_own)
{
    std::vector<std::vector<int>> cells(8, std::vector<int>(16, 0));
    run_side_by_side(cells.size(), [&](std::size_t k) {
        run_side_by_side(cells[k].size(),
                         [&](std::size_t j) { cells[k][j] = static_cast<int>(k * 100 + j); });
    });
    for (std::size_t k = 0; k < cells.size(); ++k)
        for (std::size_t j = 0; j < cells[k].size(); ++j)
            ASSERT_EQ(cells[k][j], static_cast<int>(k * 100 + j));
}

// Pieces cover the rows once, each starting on a multiple of the piece size;
// below the threshold one piece runs on the caller's thread.
TEST(side_by_side, row_pieces_cover_every_row_once)
{
    for (const std::size_t rows : {std::size_t{0}, std::size_t{10}, parallel_block_rows - 1,
                                   parallel_block_rows, 3 * column_piece_rows + 17}) {
        std::vector<unsigned char> covered(rows, 0);
        std::vector<std::size_t> firsts(row_piece_count(rows), 1);
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> off_caller{false};
        for_each_row_piece(rows, [&](std::size_t k, std::size_t begin, std::size_t end) {
            firsts[k] = begin;
            for (std::size_t r = begin; r < end; ++r)
                ++covered[r];
            if (std::this_thread::get_id() != caller) off_caller = true;
        });
        for (std::size_t r = 0; r < rows; ++r)
            ASSERT_EQ(covered[r], 1) << rows << " row " << r;
        for (std::size_t k = 0; k < firsts.size(); ++k)
            EXPECT_EQ(firsts[k], k * column_piece_rows) << rows;
        if (rows < parallel_block_rows) {
            EXPECT_FALSE(off_caller.load()) << rows;
        }
    }
    const auto readings = read_row_pieces<std::size_t>(
        2 * column_piece_rows + 5, [](std::size_t begin, std::size_t end) { return end - begin; });
    EXPECT_EQ(readings, (std::vector<std::size_t>{column_piece_rows, column_piece_rows, 5}));
}

} // namespace YVO_FILE_ID
