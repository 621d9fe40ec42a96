#include "query/prepare/check_unique_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;

TEST(humanize_index, ordinals)
{
    const struct
    {
        std::size_t index;
        const char * text;
    } cases[] = {{0, "1st"},   {1, "2nd"},   {2, "3rd"},    {3, "4th"},   {8, "9th"},
                 {9, "10th"},  {10, "11th"}, {11, "12th"},  {12, "13th"}, {20, "21th"},
                 {21, "22th"}, {22, "23th"}, {100, "101th"}};
    for (const auto & c : cases)
        EXPECT_EQ(yvo::humanize_index(c.index), c.text) << c.index;
}

TEST(check_unique_columns, names_of_a_list)
{
    const struct
    {
        const char * what;
        std::vector<std::string_view> names;
        std::vector<std::string> messages;
    } cases[] = {
        {"empty list", {}, {}},
        {"one name", {"a"}, {}},
        {"case differs", {"A", "a"}, {}},
        {"two of three", {"a", "b", "a"}, {"The 1st and 3rd columns are the same ('a')."}},
        {"three of four", {"x", "x", "y", "x"}, {"The 1st, 2nd and 4th columns are the same ('x')."}},
        {"two groups in name order",
         {"b", "b", "a", "a"},
         {"The 3rd and 4th columns are the same ('a').", "The 1st and 2nd columns are the same ('b')."}},
        {"a prefix sorts first",
         {"ab", "a", "ab", "a"},
         {"The 2nd and 4th columns are the same ('a').", "The 1st and 3rd columns are the same ('ab')."}},
        {"far apart",
         {"c",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",   "c0", "c1",
          "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c"},
         {"The 1st and 21th columns are the same ('c')."}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> trace{"earlier"};
        const check_unique_columns check{c.names, trace};
        EXPECT_EQ(check.execute(), c.messages.empty() ? yvo_e_ok : yvo_e_invalid_query);
        std::vector<std::string> expected{"earlier"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(trace, expected);
    }
}

TEST(check_unique_columns, statement_lists)
{
    const std::vector<column_description> declared{{"a", {}, {}}, {"b", {}, {}}, {"a", {}, {}}};
    std::vector<std::string> trace;
    EXPECT_EQ(check_unique_columns(std::span{declared}, trace).execute(), yvo_e_invalid_query);
    EXPECT_EQ(trace, std::vector<std::string>{"The 1st and 3rd columns are the same ('a')."});

    // ALTER TABLE counts positions across the added and the dropped columns.
    const std::vector<column_description> added{{"x", {}, {}}, {"y", {}, {}}};
    const std::vector<std::string> dropped{"z", "x"};
    trace.clear();
    EXPECT_EQ(check_unique_columns(std::span{added}, std::span{dropped}, trace).execute(),
              yvo_e_invalid_query);
    EXPECT_EQ(trace, std::vector<std::string>{"The 1st and 4th columns are the same ('x')."});

    const std::vector<std::string> listed{"v", "w"};
    trace.clear();
    EXPECT_EQ(check_unique_columns(std::span{listed}, trace).execute(), yvo_e_ok);
    EXPECT_TRUE(trace.empty());
}

} // namespace YVO_FILE_ID
