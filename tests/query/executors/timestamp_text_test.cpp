#include "query/executors/timestamp_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using yvo::query::tarpike_wrapper::parse_timestamp;

constexpr std::int64_t day = 86'400;
// 2024-01-01T00:00:00Z and 2024-01-02T00:00:00Z.
constexpr std::int64_t jan1 = 1'704'067'200;
constexpr std::int64_t jan2 = jan1 + day;

// The codes IMPORT's cells get; the forms themselves are the time-text
// reader's (tests/time/parse_time_text_test.cpp). A cell is a time whole or
// a bad cell: never the time its first characters say.
TEST(timestamp_text, whole_cells_or_bad_cells)
{
    const struct
    {
        const char * text;
        yvo_error_t code;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    } cases[] = {
        {"", yvo_e_skipped, 0, 0},
        {"2024", yvo_e_ok, jan1, 0},
        {"2024-01-02", yvo_e_ok, jan2, 0},
        {"2024-01-02 03:04:05", yvo_e_ok, jan2 + 11'045, 0},
        {"2024-01-02T03:04:05.12", yvo_e_ok, jan2 + 11'045, 120'000'000},
        {"2024-01-02 03:04:05.001234+00", yvo_e_ok, jan2 + 11'045, 1'234'000},
        {"2024-01-02T03:04:05+01:30", yvo_e_ok, jan2 + 3600 + 34 * 60 + 5, 0},
        {"2024-01-02T03:04:05-0130", yvo_e_ok, jan2 + 4 * 3600 + 34 * 60 + 5, 0},
        {"2024-01-02T03:04:05+01", yvo_e_ok, jan2 + 2 * 3600 + 4 * 60 + 5, 0},
        {"1969-12-31T23:59:59.5", yvo_e_ok, -1, 500'000'000},
        {"202", yvo_e_invalid_argument, 0, 0},
        {"2024-01-02 03:04:05 junk", yvo_e_invalid_argument, 0, 0},
        {"2024-01-02T03:04:05Zjunk", yvo_e_invalid_argument, 0, 0},
        {"2024-01-02t03:04:05", yvo_e_invalid_argument, 0, 0},
        {"2024-01-02T25:00", yvo_e_invalid_argument, 0, 0},
        {"2024-02-30", yvo_e_invalid_argument, 0, 0},
        {"2024-13-01", yvo_e_invalid_argument, 0, 0},
        {"2024x01-02", yvo_e_invalid_argument, 0, 0},
    };
    for (const auto & c : cases) {
        yvo_timespec_t value{7, 7};
        EXPECT_EQ(parse_timestamp(c.text, value), c.code) << c.text;
        if (c.code != yvo_e_ok) {
            EXPECT_EQ(value.tv_sec, 7) << c.text;
            EXPECT_EQ(value.tv_nsec, 7) << c.text;
            continue;
        }
        EXPECT_EQ(value.tv_sec, c.seconds) << c.text;
        EXPECT_EQ(value.tv_nsec, c.nanoseconds) << c.text;
    }
}

TEST(timestamp_text, never_reads_past_the_given_length)
{
    // The text continues in memory, but only its first bytes are given.
    const std::string text = "2024-01-02T03:04:05.123+01:00";
    yvo_timespec_t value{};
    EXPECT_EQ(parse_timestamp(std::string_view{text}.substr(0, 13), value), yvo_e_ok);
    EXPECT_EQ(value.tv_sec, jan2 + 3 * 3600);
    EXPECT_EQ(parse_timestamp(std::string_view{text}.substr(0, 12), value), yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID
