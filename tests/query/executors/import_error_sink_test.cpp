#include "query/executors/import_error_sink.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::query::error_sink;

TEST(import_error_sink, reports_rows_then_cells_by_column_then_columns)
{
    std::vector<std::string> messages;
    {
        error_sink sink{10, messages};
        EXPECT_FALSE(sink.add_cell_error(3, 2, "abc"));
        EXPECT_FALSE(sink.add_cell_error(2, 3, "x"));
        EXPECT_FALSE(sink.add_column_error(1, 5, "$timestamp cannot be null"));
        EXPECT_FALSE(sink.add_row_error({std::numeric_limits<std::uint64_t>::max(), true}));
        EXPECT_FALSE(sink.add_row_error({7, false}));
        // The same cell twice keeps its first text.
        EXPECT_FALSE(sink.add_cell_error(2, 3, "second"));
        EXPECT_TRUE(messages.empty()) << "nothing is reported while the statement runs";
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "[row ?] Not enough cells.",
                            "[row 7] Too many cells.",
                            "[column 2, row 3] Failed to parse cell 'x'.",
                            "[column 3, row 2] Failed to parse cell 'abc'.",
                            "[column 1, row 5] $timestamp cannot be null.",
                        }));
}

TEST(import_error_sink, the_error_past_the_limit_is_kept_and_reported)
{
    std::vector<std::string> messages;
    {
        error_sink sink{3, messages};
        for (std::uint64_t row = 1; row <= 3; ++row)
            EXPECT_FALSE(sink.add_cell_error(2, row, "bad"));
        EXPECT_TRUE(sink.add_cell_error(2, 4, "bad"));
    }
    EXPECT_EQ(messages.size(), 4u);

    std::vector<std::string> none;
    {
        error_sink sink{0, none};
        EXPECT_TRUE(sink.add_row_error({2, true}));
    }
    EXPECT_EQ(none, std::vector<std::string>{"[row 2] Not enough cells."});
}

TEST(import_error_sink, a_huge_limit_reserves_no_more_than_a_bounded_room)
{
    std::vector<std::string> messages;
    error_sink sink{std::numeric_limits<std::uint64_t>::max(), messages};
    EXPECT_FALSE(sink.add_cell_error(1, 1, "x"));
}

} // namespace YVO_FILE_ID
