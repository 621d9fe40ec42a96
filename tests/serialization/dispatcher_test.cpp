#include "serialization/dispatcher.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

int one()
{
    return 1;
}

int two()
{
    return 2;
}

TEST(dispatcher, slots_are_filled_once)
{
    yvo::dispatcher<int(), 4> table;
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_FALSE(table.register_function(1, &one));
    EXPECT_EQ(table.find(1)(), 1);
    EXPECT_EQ(table.register_function(1, &two), boost::system::errc::invalid_argument);
    EXPECT_EQ(table.find(1)(), 1);
    EXPECT_EQ(table.register_function(4, &two), boost::system::errc::value_too_large);
    EXPECT_EQ(table.register_function(2, nullptr), boost::system::errc::invalid_argument);
    EXPECT_EQ(table.find(4), nullptr);
}

} // namespace YVO_FILE_ID
