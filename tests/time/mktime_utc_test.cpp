#include "time/mktime_utc.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace yvo::util {
namespace YVO_FILE_ID {

TEST(mktime_utc, civil_dates_to_seconds)
{
    struct civil_case
    {
        int year, month, day, hour, minute, second;
        std::int64_t seconds;
    };
    const civil_case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2008, 1, 1, 0, 0, 0, 1'199'145'600},
        {2000, 2, 29, 12, 0, 0, 951'825'600},
        {1969, 12, 31, 23, 59, 59, -1},
        {2024, 1, 31, 12, 34, 56, 1'706'704'496},
        {0, 1, 1, 0, 0, 0, -62'167'219'200},
        {9999, 12, 31, 23, 59, 59, 253'402'300'799},
        // Out-of-range fields run on.
        {2023, 2, 29, 0, 0, 0, 1'677'628'800},
        {1970, 1, 1, 25, 61, 61, 93'721},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(mktime_utc(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::util
