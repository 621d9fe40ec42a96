#include "text_compare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::docs::same_text;
using lines = std::vector<std::string>;

const lines printed = {"$timestamp           | x", "timestamp            | double",
                       "---------------------+-------", "2024-01-01T00:00:00Z | 1.5"};

TEST(docs_text_compare, alignment_is_free_but_every_cell_is_exact)
{
    const struct
    {
        lines expected;
        bool same;
    } cases[] = {
        {printed, true},
        {{"$timestamp | x", "timestamp | double", "---+---", "2024-01-01T00:00:00Z | 1.5"}, true},
        {{"  $timestamp|x  ", "timestamp|double", "-+-", "2024-01-01T00:00:00Z|1.5"}, true},
        // A trailing blank line of the document does not count, a missing or extra row does.
        {{printed[0], printed[1], printed[2], printed[3], ""}, true},
        {{printed[0], printed[1], printed[2]}, false},
        {{printed[0], printed[1], printed[2], printed[3], printed[3]}, false},
        // One character of one cell.
        {{printed[0], printed[1], printed[2], "2024-01-01T00:00:00Z | 1.50"}, false},
        {{printed[0], "timestamp | int64", printed[2], printed[3]}, false},
        // Cells do not move across a separator, and a rule keeps its column count.
        {{printed[0], printed[1], printed[2], "2024-01-01T00:00:00Z 1.5 |"}, false},
        {{printed[0], printed[1], "----------------------------", printed[3]}, false},
    };
    for (const auto & item : cases)
        EXPECT_EQ(same_text(item.expected, printed), item.same) << item.expected.back();
}

TEST(docs_text_compare, an_escaped_bar_stays_inside_its_cell)
{
    const lines got = {"'a' \\|\\| 'b' | n", "string | int64", "-+-", "a\\|b | 1"};
    EXPECT_TRUE(same_text({"'a' \\|\\| 'b'   | n", "string       | int64", "---+---", "a\\|b | 1"}, got));
    EXPECT_FALSE(same_text({"'a' \\|\\| 'b' | n", "string | int64", "-+-", "a | b | 1"}, got));
}

TEST(docs_text_compare, message_lines_keep_their_inner_blanks)
{
    const lines got = {"error: yvo_e_invalid_query", "message: SELECT x FROM", "message:        ^"};
    EXPECT_TRUE(
        same_text({"error: yvo_e_invalid_query", "message: SELECT x FROM", "message:        ^  "}, got));
    EXPECT_FALSE(
        same_text({"error: yvo_e_invalid_query", "message: SELECT x FROM", "message:       ^"}, got));
}

} // namespace YVO_FILE_ID
