#include "language/parse/find_request.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::kernel::entry_type;

// FIND and PUT read the same table: every keyword, its storage type and the
// name that type prints as, in the order the parser tries them.
TEST(entry_type_keywords, the_whole_table_in_order)
{
    const struct
    {
        std::string_view keyword;
        entry_type type;
        int value;
        std::string_view printed;
    } expected[] = {
        {"BLOB", entry_type::blob, 0, "blob"},          {"DOUBLE", entry_type::double_, 10, "double"},
        {"INTEGER", entry_type::integer, 1, "integer"}, {"INT", entry_type::integer, 1, "integer"},
        {"INT64", entry_type::integer, 1, "integer"},   {"TAG", entry_type::tag, 5, "tag"},
        {"STRING", entry_type::string, 12, "string"},   {"TIMESTAMP", entry_type::timestamp, 11, "timestamp"},
        {"HSET", entry_type::hset, 2, "hset"},          {"STREAM", entry_type::stream, 17, "stream"},
        {"DEQUE", entry_type::deque, 8, "deque"},       {"TS", entry_type::ts, 18, "timeseries"},
    };
    const auto names = yvo::query::find_request::entry_type::names();
    ASSERT_EQ(names.size(), std::size(expected));
    std::set<std::string_view> keywords;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].first, expected[i].keyword) << i;
        EXPECT_EQ(names[i].second, expected[i].type) << expected[i].keyword;
        EXPECT_EQ(static_cast<int>(names[i].second), expected[i].value) << expected[i].keyword;
        EXPECT_EQ(yvo::kernel::printed_name(names[i].second), expected[i].printed) << expected[i].keyword;
        std::ostringstream printed;
        printed << names[i].second;
        EXPECT_EQ(printed.str(), expected[i].printed);
        EXPECT_TRUE(keywords.insert(names[i].first).second) << "repeated keyword " << names[i].first;
    }
    // The table is built once: every call sees the same rows.
    EXPECT_EQ(yvo::query::find_request::entry_type::names().data(), names.data());
}

} // namespace YVO_FILE_ID
