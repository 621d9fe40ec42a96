#include "time/number_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace YVO_FILE_ID {

TEST(humanize_number, binary_prefixes)
{
    struct row
    {
        std::uint64_t count;
        const char * text;
    };
    const row rows[] = {
        {0, "0.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {123'456, "120.563 KiB"},
        {1'048'575, "1023.999 KiB"},
        {1'048'576, "1.0 MiB"},
        {2'097'151, "2.0 MiB"},
        {std::numeric_limits<std::uint64_t>::max(), "16.0 EiB"},
    };
    for (const row & r : rows)
        EXPECT_EQ(yvo::humanize_number(r.count, "B", 1024), r.text) << r.count;
}

TEST(humanize_number, long_units_give_nothing)
{
    EXPECT_EQ(yvo::humanize_number(5, std::string(25, 'u').c_str(), 1024), "5.0 " + std::string(25, 'u'));
    EXPECT_EQ(yvo::humanize_number(5, std::string(26, 'u').c_str(), 1024), "");
    EXPECT_EQ(yvo::humanize_number(5, nullptr, 1024), "5.0 ");
}

// Small or degenerate bases stop at the last prefix instead of reading past
// the table or dividing for ever.
TEST(humanize_number, small_bases_stop_at_the_last_prefix)
{
    EXPECT_EQ(yvo::humanize_number(std::numeric_limits<std::uint64_t>::max(), "B", 10), "1.845e11 YiB");
    EXPECT_EQ(yvo::humanize_number(1'000'000'000, "B", 2), "3.906e06 YiB");
    EXPECT_EQ(yvo::humanize_number(7, "B", 1), "7.0 YiB");
    EXPECT_EQ(yvo::humanize_number(7, "B", 0), "inf YiB");
    EXPECT_EQ(yvo::humanize_number(7, "B", std::numeric_limits<double>::quiet_NaN()), "7.0 B");
    EXPECT_EQ(yvo::humanize_number(7, "B", -2), "-3.5 KiB");
}

TEST(humanize_number, scientific_form_outside_the_fixed_range)
{
    EXPECT_EQ(yvo::humanize_number(123'456, "B", 1e9), "1.235e05 B");
    EXPECT_EQ(yvo::humanize_number(100'000, "B", 1e9), "1.0e05 B");
    EXPECT_EQ(yvo::humanize_number(99'999, "B", 1e9), "99999.0 B");
    EXPECT_EQ(yvo::humanize_number(1, "B", -1e3), "1.0e-24 YiB");
}

TEST(int_to_string, extremes)
{
    EXPECT_EQ(yvo::util::int_to_string(0), "0");
    EXPECT_EQ(yvo::util::int_to_string(-1), "-1");
    EXPECT_EQ(yvo::util::int_to_string(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(yvo::util::int_to_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

} // namespace YVO_FILE_ID
