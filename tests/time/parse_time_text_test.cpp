#include "time/parse_time_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::time::parse_time_text;

// Seconds of the expected times, worked out apart from the library's
// calendar (2024-06-01T00:00:00Z and others).
constexpr std::int64_t june1 = 1'717'200'000;
constexpr std::int64_t hour = 3'600;

TEST(parse_time_text, accepted_forms)
{
    const struct
    {
        const char * text;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    } cases[] = {
        // What databases and data tools write by default.
        {"2024-06-01 12:34:56", 1'717'245'296, 0},
        {"2024-06-01T12:34:56", 1'717'245'296, 0},
        {"2024-06-01 01:01:11.001234+00", 1'717'203'671, 1'234'000},
        {"2024-06-01 13:00:00.250", june1 + 13 * hour, 250'000'000},
        {"2024-06-01 14:00:00+02:00", june1 + 12 * hour, 0},
        {"2024-06-01T14:00:00+0200", june1 + 12 * hour, 0},
        {"2024-06-01T14:00:00+02", june1 + 12 * hour, 0},
        {"2024-06-01T12:00:00Z", june1 + 12 * hour, 0},
        {"2024-06-01T12:00:00-05:30", june1 + 17 * hour + 1'800, 0},
        {"2024-06-01T12:34:56.123456789Z", 1'717'245'296, 123'456'789},
        {"2024-06-01T12:34:56.5", 1'717'245'296, 500'000'000},
        // Digits past the ninth lie below a nanosecond.
        {"2024-06-01T12:34:56.1234567891", 1'717'245'296, 123'456'789},
        // Shorter clocks, and the date or the year alone.
        {"2024-06-01 12:34", 1'717'245'240, 0},
        {"2024-06-01T12", june1 + 12 * hour, 0},
        {"2024-06-01T12+01", june1 + 11 * hour, 0},
        {"2024-06-01", june1, 0},
        {"2024", 1'704'067'200, 0},
        // Before 1970: negative seconds, nanoseconds still from 0 up.
        {"1969-12-31 23:59:59.5", -1, 500'000'000},
        {"1969-07-20 20:17:40Z", -14'182'940, 0},
        {"1900-01-01", -2'208'988'800, 0},
        {"0000-01-01", -62'167'219'200, 0},
        // Leap days of leap years, the century rule included.
        {"2024-02-29", 1'709'164'800, 0},
        {"2000-02-29 00:00:00", 951'782'400, 0},
        {"1600-02-29", -11'670'998'400, 0},
        // Offsets that cross midnight, a month end and a year end.
        {"2024-03-01 00:30:00+01:00", 1'709'249'400, 0},
        {"2023-12-31T23:30:00-01:00", 1'704'069'000, 0},
        {"1970-01-01T00:00:00+00:01", -60, 0},
        {"2024-06-01T00:00:00-23:59", june1 + 23 * hour + 59 * 60, 0},
        {"9999-12-31T23:59:59.999999999", 253'402'300'799, 999'999'999},
        // Years before 0 and after 9999, as COPY writes the times a table
        // holds there, to the ends of 64 bits of seconds.
        {"-2024-06-01", -126'025'372'800, 0},
        {"-0044-03-15T00:00:00.000000000Z", -63'549'360'000, 0},
        {"18638-01-20T12:07:11.126802000Z", 525'992'962'031, 126'802'000},
        {"292277026596-12-04T15:30:07.999999999Z", INT64_MAX, 999'999'999},
        {"-292277022657-01-27T08:29:52Z", INT64_MIN, 0},
    };
    for (const auto & c : cases) {
        const auto time = parse_time_text(c.text);
        ASSERT_TRUE(time.has_value()) << c.text;
        EXPECT_EQ(time->tv_sec, c.seconds) << c.text;
        EXPECT_EQ(time->tv_nsec, c.nanoseconds) << c.text;
    }
}

TEST(parse_time_text, refused_texts)
{
    const char * cases[] = {
        "",
        "202",
        "20240601",
        "2024-6-1",
        "2024/06/01",
        "2024x06-01",
        "2024-06",
        "2024-06-",
        "+2024-06-01",
        // A year of other digits than four only with its date, and within
        // 64 bits of seconds.
        "-2024",
        "20240",
        "-024-06-01",
        "292277026596-12-04T15:30:08Z",
        "-292277022657-01-27T08:29:51Z",
        "1234567890123-01-01",
        // Something the form does not hold, before, inside or after it.
        "2024-06-01 12:34:56 junk",
        " 2024-06-01",
        "2024-06-01 ",
        "2024-06-01  12:00",
        "2024-06-01\t12:00",
        "2024-06-01t12:00",
        "2024-06-01T12:00:00 UTC",
        "2024-06-01T12:00:00 +01:00",
        "2024-06-01 12:34:56 2024-06-02 00:00:00",
        "2024-06-01T12:00:00.5.5",
        "2024-06-01T12:34:56,5",
        // Fields outside the calendar or the clock.
        "2024-13-01",
        "2024-00-01",
        "2024-01-00",
        "2024-01-32",
        "2024-04-31",
        "2023-02-29",
        "1900-02-29",
        "2024-06-01T25:00",
        "2024-06-01T24:00:00",
        "2024-06-01T12:60",
        "2024-06-01T23:59:60",
        // Fields begun and not whole.
        "2024-06-01T",
        "2024-06-01 ",
        "2024-06-01T1",
        "2024-06-01T12:",
        "2024-06-01T12:3",
        "2024-06-01T0304",
        "2024-06-01T12:34:56.",
        "2024-06-01T12:34.5",
        "2024-06-01T12.5",
        // Zones.
        "2024-06-01Z",
        "2024-06-01+01:00",
        "2024-06-01T12:00:00z",
        "2024-06-01T12:00:00+",
        "2024-06-01T12:00:00+1",
        "2024-06-01T12:00:00+01:",
        "2024-06-01T12:00:00+01:0",
        "2024-06-01T12:00:00+013",
        "2024-06-01T12:00:00+24:00",
        "2024-06-01T12:00:00+01:60",
        "2024-06-01T12:00:00+0160",
        "2024-06-01T12:00:00Z+01",
        "2024-06-01T12:00:00+01:00Z",
        "2024-06-01T12:00:00+01:00:00",
    };
    for (const char * text : cases)
        EXPECT_FALSE(parse_time_text(text).has_value()) << '"' << text << '"';
}

TEST(parse_time_text, reads_only_the_given_characters)
{
    // The text goes on in memory; a view of its first characters is a time
    // of its own, or none where the view ends inside a field.
    const std::string text = "2024-06-01 12:34:56.123+01:00";
    const std::optional<std::int64_t> seconds_at[] = {
        std::nullopt, std::nullopt,         std::nullopt,  std::nullopt,      1'704'067'200,
        std::nullopt, std::nullopt,         std::nullopt,  std::nullopt,      std::nullopt,
        june1,        std::nullopt,         std::nullopt,  june1 + 12 * hour, std::nullopt,
        std::nullopt, 1'717'245'240,        std::nullopt,  std::nullopt,      1'717'245'296,
        std::nullopt, 1'717'245'296,        1'717'245'296, 1'717'245'296,     std::nullopt,
        std::nullopt, 1'717'245'296 - hour, std::nullopt,  std::nullopt,      1'717'245'296 - hour,
    };
    ASSERT_EQ(std::size(seconds_at), text.size() + 1);
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const auto time = parse_time_text(std::string_view{text}.substr(0, length));
        ASSERT_EQ(time.has_value(), seconds_at[length].has_value()) << text.substr(0, length);
        if (time) {
            EXPECT_EQ(time->tv_sec, *seconds_at[length]) << text.substr(0, length);
        }
    }
}

} // namespace YVO_FILE_ID
