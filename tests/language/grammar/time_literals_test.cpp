#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/run_rule.hpp"
#include "language/grammar/sql_timestamp.hpp"
#include "language/grammar/time_of_day.hpp"
#include "language/grammar/timespec_literal.hpp"
#include "language/grammar/typed_timestamp.hpp"
#include "language/parse/parse_timespec.hpp"
#include "time/named_instants.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;

constexpr std::int64_t hour_ns = 3'600'000'000'000;
constexpr std::int64_t minute_ns = 60'000'000'000;
constexpr std::int64_t second_ns = 1'000'000'000;

// Matched or not, the value when matched, the end position, the failure
// position when one was raised.
template <typename Value> struct literal_case
{
    std::string_view text;
    bool matched;
    Value value;
    std::size_t end;
    std::optional<std::size_t> thrown_at{};
};

template <typename Value, typename Rule>
void check(Rule rule, std::initializer_list<literal_case<Value>> cases)
{
    for (const auto & c : cases) {
        const auto got = run<Value>(rule, c.text);
        EXPECT_EQ(got.matched, c.matched) << c.text;
        EXPECT_EQ(got.thrown_at, c.thrown_at) << c.text;
        if (c.matched) {
            EXPECT_EQ(got.value, c.value) << c.text;
        }
        if (!c.thrown_at) {
            EXPECT_EQ(got.end, c.end) << c.text;
        }
    }
}

timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    return {seconds, nanoseconds};
}

TEST(clock_time, reads_unchecked_fields)
{
    check<std::int64_t>(
        parse_clock_time,
        {
            {"9:05", true, 9 * hour_ns + 5 * minute_ns, 4},
            {"09:05:07", true, 9 * hour_ns + 5 * minute_ns + 7 * second_ns, 8},
            {"09:05:07.25", true, 9 * hour_ns + 5 * minute_ns + 7 * second_ns + 250'000'000, 11},
            {"10:00:", true, 10 * hour_ns, 5},
            {"10:00.", true, 10 * hour_ns, 5},
            {"10:00:00.000000000", true, 10 * hour_ns, 18},
            {"99:99:99", true, 362'439 * second_ns, 8},
            {"10 : 00", false, 0, 0},
            {"10:00:00.", false, 0, 0, 9},
            {"10:00:00.1234567890", false, 0, 0, 19},
            {"10:00:00.99999999999999999999", false, 0, 0, 9},
        });
}

TEST(time_point, reads_instants_dates_and_years)
{
    const timespec march_4 = at(1'614'816'000);
    check<timespec>(parse_time_point, {
                                          {"epoch", true, at(0), 5},
                                          {"END_OF_TIME()", true, at(95'617'584'000), 13},
                                          {"2021-03-04T10:15:00Z", true, at(1'614'852'900), 20},
                                          {"2021-03-04t10:15:00z", true, at(1'614'852'900), 20},
                                          {"2021-3-4T10:15", true, at(1'614'852'900), 14},
                                          {"2021-03-04 10:15", true, march_4, 10},
                                          {"2021-03-04T", true, march_4, 10},
                                          {"2021-03-04T24:00", true, at(1'614'902'400), 16},
                                          {"2021-03-04T10:15:00+01:00", true, at(1'614'852'900), 19},
                                          {"2024-02-29", true, at(1'709'164'800), 10},
                                          {"2023-02-29", true, at(1'672'531'200), 4},
                                          {"2021-13-01", true, at(1'609'459'200), 4},
                                          {"2021-001-05", true, at(1'609'459'200), 4},
                                          {"0000-01-01", true, at(-62'167'219'200), 10},
                                          {"1969-12-31", true, at(-86'400), 10},
                                          {"9999-12-31", true, at(253'402'214'400), 10},
                                          {"2000-02-29", true, at(951'782'400), 10},
                                          {"20210", true, at(1'609'459'200), 4},
                                          {"21", false, {}, 0},
                                      });
    for (std::string_view text : {"now", "NOW", "Now()", "nowhere", "now ()"}) {
        const auto before = time::second_clock::now();
        const auto got = run<timespec>(parse_time_point, text);
        EXPECT_TRUE(got.matched) << text;
        EXPECT_GE(got.value, before) << text;
        EXPECT_EQ(got.end, text.starts_with("Now()") ? 5u : 3u) << text;
    }
    EXPECT_EQ(run<timespec>(parse_time_point, "today()").value, time::day_clock::today());
}

TEST(sql_timestamps, read_the_ansi_and_odbc_forms)
{
    check<timespec>(parse_ansi_timespec,
                    {
                        {"TIMESTAMP '1970-01-01 00:00:00'", true, at(0), 31},
                        {"DATE '1969-12-31'", true, at(-86'400), 17},
                        {"dAtE '2000-02-29'", true, at(951'782'400), 17},
                        {"DATE '0000-02-29'", true, at(-62'162'121'600), 17},
                        {"timestamp  '2020-01-01 23:59:60'", true, at(1'577'923'200), 32},
                        {"TIMESTAMP '2020-01-01\t10:00:00'", true, at(1'577'872'800), 31},
                        {"TIMESTAMP '2020-01-01 10:00:00.000000000'", true, at(1'577'872'800), 41},
                        {"DATE '2023-02-29'", false, {}, 0, 6},
                        {"DATE '1900-02-29'", false, {}, 0, 6},
                        {"DATE '2020-13-01'", false, {}, 0, 6},
                        {"DATE '2020-00-10'", false, {}, 0, 6},
                        {"DATE '2020-01-00'", false, {}, 0, 6},
                        {"DATE '2020-1-01'", false, {}, 0, 6},
                        {"TIMESTAMP '2020-01-01'", false, {}, 0, 11},
                        {"DATE '2020-01-01 10:00:00'", false, {}, 0, 16},
                        {"TIMESTAMP '2020-01-01  10:00:00'", false, {}, 0, 11},
                        {"TIMESTAMP '2020-01-01T10:00:00'", false, {}, 0, 11},
                        {"TIMESTAMP '2020-01-01 24:00:00'", false, {}, 0, 11},
                        {"TIMESTAMP '2020-01-01 10:60:00'", false, {}, 0, 11},
                        {"TIMESTAMP '2020-01-01 10:00:00.1234567890'", false, {}, 0, 41},
                        {"TIMESTAMP '2020-01-01 10:00:00.'", false, {}, 0, 31},
                        {"timestamp_utc", false, {}, 0},
                    });
    check<timespec>(parse_odbc_timespec,
                    {
                        {"d'2000-02-29'", true, at(951'782'400), 13},
                        {"TS '2024-02-29 12:30:45.25'", true, at(1'709'209'845, 250'000'000), 27},
                        {"ts '2024-02-29'", false, {}, 0, 4},
                        {"tx'2024-02-29'", false, {}, 0},
                    });
}

TEST(datetime_literal, tries_ansi_odbc_then_datetime)
{
    check<timespec>(parse_datetime, {
                                        {" DATE '2021-01-01'", true, at(1'609'459'200), 18},
                                        {"D '2021-01-01'", true, at(1'609'459'200), 14},
                                        {"DATETIME( 2021 )", true, at(1'609'459'200), 16},
                                        {"datetime(epoch)", true, at(0), 15},
                                        {"datetime(x)", false, {}, 0, 9},
                                        {"datetime(2021", false, {}, 0, 13},
                                        {"DATE '2021-02-29'", false, {}, 0, 6},
                                        {"dates", false, {}, 0},
                                    });
}

TEST(typed_timestamp, casts_to_the_unit_named)
{
    check<timespec>(typed_timestamp::parse_quoted_timestamp,
                    {
                        {"'1970-01-01 00:00:01.123456789'", true, at(1, 123'456'789), 31},
                        {"'1970-01-01 00:00:01.123456789'::TIMESTAMP_NS", true, at(1, 123'456'789), 45},
                        {"'1970-01-01 00:00:01.123456789'::timestamp_ms", true, at(1, 123'000'000), 45},
                        {"'1970-01-01 00:00:01.123456789'::Timestamp_S", true, at(1), 44},
                        {"'1970-01-01 00:00:01.5'::TIMESTAMP_SX", true, at(1, 500'000'000), 23},
                        {"'1970-01-01 00:00:01.5'::TIMESTAMP_US", true, at(1, 500'000'000), 23},
                        {"'1970-01-01 00:00:01.5' ::TIMESTAMP_S", true, at(1, 500'000'000), 23},
                        {"'1970-01-01'", false, {}, 0},
                        {"'1970-01-01 00:00:01 '", false, {}, 0},
                        {"'1970-01-01 00:00:01.'", false, {}, 0, 21},
                    });
    timespec before_epoch{-1, 998'500'000};
    parse_context context{"::TIMESTAMP_MS", nullptr};
    ASSERT_TRUE(typed_timestamp::parse_timespec_cast(context, before_epoch));
    EXPECT_EQ(before_epoch, at(-1, 998'000'000));
}

TEST(generalized_timespec, tries_three_notations)
{
    check<timespec>(parse_generalized_timespec,
                    {
                        {"  '2024-01-15 10:30:00.5'::TIMESTAMP_S", true, at(1'705'314'600), 38},
                        {" ts'2024-01-15 10:30:00'", true, at(1'705'314'600), 24},
                        {" 2024-01-15", true, at(1'705'276'800), 11},
                        {" '2024-01-15'", false, {}, 0},
                    });
}

TEST(ip_literal, packs_four_octets)
{
    check<std::uint32_t>(parse_ip, {
                                       {"ip(1.2.3.4)", true, 16'909'060, 11},
                                       {"ip(0.0.0.0)", true, 0, 11},
                                       {"IP(255.255.255.255)", true, 4'294'967'295u, 19},
                                       {"IP ( 10 . 0 . 0 . 1 )", true, 167'772'161, 21},
                                       {"iP(010.0.0.1)", true, 167'772'161, 13},
                                       {"IP(01.002.3.4)", true, 16'909'060, 14},
                                       {"ip(0001.0.0.0)", false, 0, 0, 6},
                                       {"ip(256.0.0.1)", false, 0, 0},
                                       {"ip(1.256.0.1)", false, 0, 0, 5},
                                       {"ip(1.2.3)", false, 0, 0, 8},
                                       {"ip(10)", false, 0, 0, 5},
                                       {"ip(1.2.3.4.5)", false, 0, 0},
                                       {"ip(1.2.3.1000)", false, 0, 0},
                                       {"ip(1.2.3.4", false, 0, 0},
                                       {"ipv4(1.2.3.4)", false, 0, 0},
                                   });
}

TEST(geohash_literal, encodes_inclusive_coordinates)
{
    const auto north_east = run<std::uint64_t>(parse_geohash64, "GEOHASH64(90, 180)");
    EXPECT_TRUE(north_east.matched);
    EXPECT_EQ(north_east.value, geohash64_encode(90, 180));
    EXPECT_TRUE(run<std::uint64_t>(parse_geohash64, "geohash64(-90, -180)").matched);
    EXPECT_EQ(run<std::uint64_t>(parse_geohash64, "GEOHASH64(1.5, 2)").value, geohash64_encode(1.5, 2));
    const std::pair<std::string_view, std::size_t> refused[] = {
        {"GEOHASH64(90.5, 0)", 10}, {"GEOHASH64(0, -180.1)", 13}, {"GEOHASH64(nan, 0)", 10},
        {"GEOHASH64(0, inf)", 13},  {"GEOHASH64 0, 0)", 10},
    };
    for (const auto & [text, where] : refused)
        EXPECT_EQ(run<std::uint64_t>(parse_geohash64, text).thrown_at, where) << text;
    // The latitude fills the even bits: a latitude in the upper half sets the
    // highest even bit.
    EXPECT_EQ(geohash64_encode(45, 0) >> 62 & 1, 1u);
    EXPECT_EQ(geohash64_encode(-45, 0) >> 62 & 1, 0u);
}

TEST(timepoints_list, reads_points_in_text_order)
{
    const auto got = run<std::vector<timespec>>(parse_timepoints_list, "( 2021 , epoch, 2021 )");
    ASSERT_TRUE(got.matched);
    EXPECT_EQ(got.value, (std::vector<timespec>{at(1'609'459'200), at(0), at(1'609'459'200)}));
    for (std::string_view text : {"()", "(now,)", "(now"}) {
        const auto refused = run<std::vector<timespec>>(parse_timepoints_list, text);
        EXPECT_FALSE(refused.matched) << text;
        EXPECT_EQ(refused.end, 0u) << text;
    }
}

// A time text read whole, in the forms data tools write or in any form of
// the time-point literal; a time with more after it is none, never the time
// its first characters say (2021-03-04 at midnight for the third text).
TEST(parse_timespec, reads_the_whole_text_and_never_throws)
{
    EXPECT_EQ(parse_timespec("2021-03-04T10:15:00Z"), at(1'614'852'900));
    EXPECT_EQ(parse_timespec("2021-03-04 10:15:00"), at(1'614'852'900));
    EXPECT_EQ(parse_timespec("2021-03-04 11:15:00.5+01:00"), (timespec{1'614'852'900, 500'000'000}));
    EXPECT_EQ(parse_timespec("2021-3-4T10:15"), at(1'614'852'900));
    EXPECT_EQ(parse_timespec("2021"), at(1'609'459'200));
    EXPECT_EQ(parse_timespec("epoch"), at(0));
    for (std::string_view text :
         {"2021-03-04T10:15:00Z and more", "2021-03-04 10:15:00 junk", "2021-03-04 junk", "now and then",
          " 2021", "10:00:00.", "2021-01-01T10:00:00.", ""})
        EXPECT_FALSE(parse_timespec(text).has_value()) << text;
    const auto first = parse_timespec("now");
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(*first, *parse_timespec("now"));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
