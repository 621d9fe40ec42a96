#include "util/version.hpp"

#include <gtest/gtest.h>

#include <string_view>

TEST(version, tag_matches_numbers)
{
    EXPECT_EQ(std::string_view{yvo::version::version_tag}, "3.14.3");
}
