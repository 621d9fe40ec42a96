// GROUP BY a duration alone, end to end against three nodes: every bucket
// of the range comes back, each with the count of its rows, on the one grid
// the reference gives (support/bucket_grid_model.hpp) — a duration of several
// terms whose terms add up (1y 6mon is 18 months), the grid moved by
// WITH_DAY_START and WITH_START(AS RANGE), and ranges that begin before 1970
// off a day boundary, before 1677 or after 2262, where the begin has no
// 64-bit count of nanoseconds.

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include "support/bucket_grid_model.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using yvo::test_support::bucket_start;
using yvo::test_support::buckets_over;
using yvo::test_support::instant_text;
using yvo::test_support::model_duration;
using yvo::test_support::model_instant;
using yvo::test_support::utc_instant;

using rows_t = std::vector<std::vector<std::string>>;

constexpr model_instant ns_per_second = 1'000'000'000;

// The language's literal of a time, fraction digits as needed.
std::string literal(model_instant t)
{
    const model_instant day = (t >= 0 ? t : t - (86'400 * ns_per_second - 1)) / (86'400 * ns_per_second);
    const model_instant rest = t - day * 86'400 * ns_per_second;
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<long long>(day)}}};
    const auto seconds = static_cast<long long>(rest / ns_per_second);
    const auto fraction = static_cast<long long>(rest % ns_per_second);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    std::string out = text;
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%09lld", fraction);
        out += digits;
    }
    return out;
}

// The rows of table "rp", one a row number, at these times.
const std::vector<model_instant> & row_times()
{
    static const std::vector<model_instant> times{
        utc_instant(1970, 1, 5),         utc_instant(1970, 1, 14, 13), utc_instant(1970, 2, 28, 23),
        utc_instant(2006, 3, 1),         utc_instant(2007, 3, 1),      utc_instant(2007, 9, 1),
        utc_instant(2021, 6, 15, 8, 30), utc_instant(2024, 2, 29, 12),
    };
    return times;
}

struct rows_table
{
    connected_cluster c{3};

    rows_table()
    {
        EXPECT_EQ(run_query(c.handle, "CREATE TABLE rp ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d").code,
                  yvo_e_ok);
        std::string insert = "INSERT INTO rp ($timestamp, v) VALUES ";
        for (std::size_t r = 0; r < row_times().size(); ++r)
            insert += (r == 0 ? "(" : ", (") + literal(row_times()[r]) + ", " + std::to_string(r + 1) + ")";
        EXPECT_EQ(run_query(c.handle, insert).code, yvo_e_ok);
    }
};

// What the grid of the model gives: every bucket of [begin, end) with the
// count of the rows in the range that fall into it.
rows_t expected_buckets(const model_duration & d, model_instant origin, model_instant begin,
                        model_instant end)
{
    rows_t out;
    for (const model_instant b : buckets_over(d, origin, begin, end)) {
        std::size_t count = 0;
        for (const model_instant t : row_times())
            if (t >= begin && t < end && bucket_start(d, origin, t) == b) ++count;
        out.push_back({instant_text(b), std::to_string(count)});
    }
    return out;
}

enum class grid_origin
{
    epoch,     // GROUP BY <duration>
    day_start, // WITH_DAY_START(hh:mm, <duration>)
    range,     // WITH_START(AS RANGE, <duration>)
};

struct grid_case
{
    const char * duration_text;
    model_duration duration;
    grid_origin origin;
    model_instant begin;
    model_instant end;
    int day_start_hour = 0;
};

std::string statement_of(const grid_case & g)
{
    std::string clause = g.duration_text;
    if (g.origin == grid_origin::range) clause = "WITH_START(AS RANGE, " + clause + ")";
    if (g.origin == grid_origin::day_start) {
        char hour[8];
        std::snprintf(hour, sizeof hour, "%02d:00", g.day_start_hour);
        clause = std::string{"WITH_DAY_START("} + hour + ", " + clause + ")";
    }
    return "SELECT $timestamp, count(v) FROM rp IN RANGE(" + literal(g.begin) + ", " + literal(g.end) +
           ") GROUP BY " + clause;
}

model_instant origin_of(const grid_case & g)
{
    if (g.origin == grid_origin::range) return g.begin;
    if (g.origin == grid_origin::day_start) return model_instant{g.day_start_hour} * 3600 * ns_per_second;
    return 0;
}

void expect_grid(rows_table & t, const grid_case & g)
{
    const std::string text = statement_of(g);
    const query_table answer = run_query(t.c.handle, text);
    ASSERT_EQ(answer.code, yvo_e_ok) << text << ": " << answer.message;
    EXPECT_EQ(answer.rows, expected_buckets(g.duration, origin_of(g), g.begin, g.end)) << text;
}

// Years and months add up to one count of months, days and weeks (with the
// months and years beside them at their mean lengths) to one count of days:
// the fill walks the grid the rows are rounded to, never a step of the
// first term alone beside it.
TEST(bucket_grid_statement, terms_of_a_duration_add_up)
{
    rows_table t;
    const model_instant from = utc_instant(2005, 1, 1);
    const model_instant to = utc_instant(2008, 1, 1);
    const grid_case cases[] = {
        {"1y 6mon", {.years = 1, .months = 6}, grid_origin::epoch, from, to},
        {"18mon", {.months = 18}, grid_origin::epoch, from, to},
        {"2y 3mon", {.years = 2, .months = 3}, grid_origin::epoch, from, to},
        {"1y 1mon", {.years = 1, .months = 1}, grid_origin::epoch, from, to},
        {"1y 6mon", {.years = 1, .months = 6}, grid_origin::day_start, from, to, 6},
        {"1y 1mon", {.years = 1, .months = 1}, grid_origin::day_start, from, to, 23},
        {"2y 3mon", {.years = 2, .months = 3}, grid_origin::range, utc_instant(2005, 1, 15, 10), to},
        {"1y 6mon", {.years = 1, .months = 6}, grid_origin::range, utc_instant(2004, 8, 31, 10), to},
        {"1mon 15d", {.months = 1, .days = 15}, grid_origin::epoch, from, to},
        {"2w 3d", {.days = 17}, grid_origin::range, utc_instant(2006, 1, 3, 5), utc_instant(2006, 6, 1)},
        {"1y 2d", {.years = 1, .days = 2}, grid_origin::day_start, from, to, 12},
        {"1h 30min",
         {.seconds = 5400},
         grid_origin::range,
         utc_instant(2007, 2, 28, 22, 10),
         utc_instant(2007, 3, 1, 3)},
    };
    for (const auto & g : cases)
        expect_grid(t, g);
}

// A range that begins before 1970 off a day boundary: the grid runs through
// the begin itself (WITH_START) or through the time of day (WITH_DAY_START),
// from the bucket that holds the begin, also when rows lie in it.
TEST(bucket_grid_statement, a_range_before_1970_keeps_its_grid)
{
    rows_table t;
    const grid_case cases[] = {
        {"7d", {.days = 7}, grid_origin::range, utc_instant(1969, 12, 31, 12), utc_instant(1970, 1, 22)},
        {"1d",
         {.days = 1},
         grid_origin::day_start,
         utc_instant(1969, 12, 30, 18),
         utc_instant(1970, 1, 3),
         20},
        {"3d",
         {.days = 3},
         grid_origin::day_start,
         utc_instant(1969, 12, 20, 7),
         utc_instant(1970, 1, 16),
         21},
        {"1mon", {.months = 1}, grid_origin::range, utc_instant(1969, 12, 31, 12), utc_instant(1970, 4, 1)},
        {"1y",
         {.years = 1},
         grid_origin::range,
         utc_instant(1969, 6, 30, 23, 59, 59, 500'000'000),
         utc_instant(1972, 1, 1)},
        {"1mon",
         {.months = 1},
         grid_origin::day_start,
         utc_instant(1969, 11, 15, 3),
         utc_instant(1970, 3, 1),
         5},
        {"5h",
         {.seconds = 18'000},
         grid_origin::range,
         utc_instant(1969, 12, 31, 20, 30, 0, 250),
         utc_instant(1970, 1, 1, 12)},
    };
    for (const auto & g : cases)
        expect_grid(t, g);
}

// A begin before 1677 or after 2262 has no 64-bit count of nanoseconds: the
// buckets keep their times, and the nodes group the rows (within those
// years) on the same grid, named by a point of it that the nodes can take.
TEST(bucket_grid_statement, a_range_beyond_64_bit_nanoseconds_keeps_its_grid)
{
    rows_table t;
    const grid_case cases[] = {
        {"3mon", {.months = 3}, grid_origin::range, utc_instant(1600, 3, 1), utc_instant(1601, 1, 1)},
        {"3mon",
         {.months = 3},
         grid_origin::range,
         utc_instant(2300, 3, 1, 10, 0, 0, 500'000'000),
         utc_instant(2301, 1, 1)},
        {"7d", {.days = 7}, grid_origin::range, utc_instant(1650, 1, 1, 3), utc_instant(1650, 3, 1)},
        {"90min",
         {.seconds = 5400},
         grid_origin::range,
         utc_instant(1601, 2, 3, 4, 5, 6, 7),
         utc_instant(1601, 2, 4)},
        {"1mon", {.months = 1}, grid_origin::range, utc_instant(9999, 1, 31, 5), utc_instant(9999, 6, 1)},
        // Rows of 1970 to 2024 in the buckets of a grid from 1600 and 1650.
        {"5y", {.years = 5}, grid_origin::range, utc_instant(1600, 3, 1, 6), utc_instant(2025, 1, 1)},
        {"7y 5mon",
         {.years = 7, .months = 5},
         grid_origin::range,
         utc_instant(1650, 1, 31, 6),
         utc_instant(2025, 1, 1)},
        {"1000d",
         {.days = 1000},
         grid_origin::range,
         utc_instant(1620, 7, 9, 1, 2, 3, 4),
         utc_instant(2025, 1, 1)},
        {"10000h",
         {.seconds = 36'000'000},
         grid_origin::range,
         utc_instant(1601, 2, 3, 4, 5, 6, 7),
         utc_instant(2025, 1, 1)},
    };
    for (const auto & g : cases)
        expect_grid(t, g);
}

} // namespace YVO_FILE_ID
