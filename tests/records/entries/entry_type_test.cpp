#include "records/entries/entry_type.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace YVO_FILE_ID {

using yvo::kernel::entry_type;

TEST(entry_type, printed_names)
{
    EXPECT_EQ(printed_name(entry_type::blob), "blob");
    EXPECT_EQ(printed_name(entry_type::tag_leaf), "tag leaf (internal)");
    EXPECT_EQ(printed_name(entry_type::ts), "timeseries");
    EXPECT_EQ(printed_name(entry_type::string_column_index), "string column index (internal)");
    EXPECT_EQ(printed_name(entry_type::directory), "directory (internal)");
    EXPECT_EQ(printed_name(entry_type::undefined), "undefined");
    for (const int unnamed : {3, 6, 13, 16, 19, 25, 35, 49, 51, 254}) {
        EXPECT_EQ(printed_name(static_cast<entry_type>(unnamed)), "unknown") << unnamed;
    }
    std::ostringstream out;
    out << entry_type::hset_leaf;
    EXPECT_EQ(out.str(), "hset leaf (internal)");
}

} // namespace YVO_FILE_ID
