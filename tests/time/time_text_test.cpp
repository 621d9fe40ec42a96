#include "civil_time.hpp"

#include "time/parse_time_text.hpp"
#include "time/time_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace YVO_FILE_ID {

// The flat interface's timestamp has the same fields; a stand-in of its shape.
struct c_timestamp
{
    long long tv_sec;
    long long tv_nsec;
};

TEST(time_text, breakdown)
{
    const yvo::broken_down_timestamp b = yvo::breakdown_timestamp({1'715'953'510, 500'000'000});
    EXPECT_EQ(b.year, 2024);
    EXPECT_EQ(b.month, 5);
    EXPECT_EQ(b.day, 17);
    EXPECT_EQ(b.hour, 13);
    EXPECT_EQ(b.minute, 45);
    EXPECT_EQ(b.second, 10);
    EXPECT_EQ(b.nanosecond, 500'000'000);
    const yvo::broken_down_timestamp before = yvo::breakdown_timestamp({-1, 7});
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.second, 59);
    EXPECT_EQ(before.nanosecond, 7);
}

TEST(time_text, humanize_timestamp)
{
    EXPECT_EQ(yvo::humanize_timestamp({1'715'953'510, 500'000'000}), "2024.05.17T13.45.10.500000000 UTC");
    EXPECT_EQ(yvo::humanize_timestamp({0, 0}), "infinite");
    EXPECT_EQ(yvo::humanize_timestamp({0, 1}), "1970.01.01T00.00.00.000000001 UTC");
    EXPECT_EQ(yvo::humanize_timestamp(utc(12345, 1, 2)), "1234.01.02T00.00.00.000000000 UTC");
    EXPECT_EQ(yvo::humanize_timestamp(yvo::timespec::null()), "invalid time");
}

TEST(time_text, to_datetime)
{
    EXPECT_EQ(yvo::util::detail::to_datetime(yvo::timespec{1'715'953'510, 500'000'000}),
              "2024-05-17T13:45:10.500000000");
    EXPECT_EQ(yvo::util::detail::to_datetime(c_timestamp{1'715'953'510, 500'000'000}),
              "2024-05-17T13:45:10.500000000");
    EXPECT_EQ(yvo::util::detail::to_datetime(yvo::timespec{-1, 0}), "1969-12-31T23:59:59.000000000");
    // Years past what 16 bits hold, to the ends of a 64-bit count of
    // milliseconds.
    EXPECT_EQ(yvo::util::detail::to_datetime(yvo::timespec{281'540'000'000, 0}),
              "10891-08-24T19:33:20.000000000");
    EXPECT_EQ(yvo::util::detail::to_datetime(yvo::timespec{9'223'372'036'854'775, 807'000'000}),
              "292278994-08-17T07:12:55.807000000");
    EXPECT_EQ(yvo::util::detail::to_datetime(yvo::timespec{-9'223'372'036'854'776, 192'000'000}),
              "-292275055-05-16T16:47:04.192000000");
}

TEST(time_text, to_iso_extended_string_utc)
{
    EXPECT_EQ(yvo::util::to_iso_extended_string_utc(1'715'953'510), "2024-05-17T13:45:10Z");
    EXPECT_EQ(yvo::util::to_iso_extended_string_utc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(yvo::util::to_iso_extended_string_utc(-86'400), "1969-12-31T00:00:00Z");
}

// The texts a former, lax reader took: the one reader takes the whole forms
// only, checked against the calendar, and reads what the library writes.
TEST(time_text, iso_texts_go_through_the_one_time_text_reader)
{
    using yvo::time::parse_time_text;
    struct row
    {
        const char * text;
        std::optional<yvo::timespec> time;
    };
    const row rows[] = {
        {"2024-05-17T13:45:10", yvo::timespec{1'715'953'510, 0}},
        {"2024-05-17T13:45:10.123Z", yvo::timespec{1'715'953'510, 123'000'000}},
        {"1970-01-01T00:00:00", yvo::timespec{0, 0}},
        {"1969-12-31T23:59:59", yvo::timespec{-1, 0}},
        {"2024-05-17 13:45:10", yvo::timespec{1'715'953'510, 0}},
        {"2024-05-17T13:45", yvo::timespec{1'715'953'500, 0}},
        // No day past the month's end, no signed field, nothing after the time.
        {"2024-02-30T00:00:00", std::nullopt},
        {"2024-05-17T13:45:-01", std::nullopt},
        {"+2024-05-17T13:45:10", std::nullopt},
        {"2024-05-17T13:45:10 and more", std::nullopt},
        {"2024-5-17T13:45:10", std::nullopt},
        {"24-05-17T13:45:10", std::nullopt},
        {"", std::nullopt},
        {"2024-05-17T13:45:1", std::nullopt},
        {"-", std::nullopt},
    };
    for (const row & r : rows)
        EXPECT_EQ(parse_time_text(r.text), r.time) << r.text;
}

TEST(time_text, iso_round_trip)
{
    for (std::int64_t s :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951'782'400}, std::int64_t{253'402'300'799}}) {
        EXPECT_EQ(yvo::time::parse_time_text(yvo::util::to_iso_extended_string_utc(s)), (yvo::timespec{s, 0}))
            << s;
    }
}

} // namespace YVO_FILE_ID
