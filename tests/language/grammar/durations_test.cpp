#include "language/grammar/durations.hpp"
#include "language/grammar/run_rule.hpp"
#include "language/grammar/time_keywords.hpp"

#include <gtest/gtest.h>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;
using time::duration;

constexpr std::int64_t hour_ns = 3'600'000'000'000;
constexpr std::int64_t minute_ns = 60'000'000'000;

struct time_case
{
    std::string_view text;
    bool matched;
    std::int64_t nanoseconds;
    std::size_t end;
};

TEST(time_duration, sums_whole_word_terms)
{
    const time_case cases[] = {
        {"90s", true, 90'000'000'000, 3},
        {"90S", true, 90'000'000'000, 3},
        {"90second", true, 90'000'000'000, 8},
        {"90 s", false, 0, 0},
        {"1d", false, 0, 0},
        {"1h 30min", true, hour_ns + 30 * minute_ns, 8},
        {"1h30min", false, 0, 0},
        {"2hours", false, 0, 0},
        {"5minutes", false, 0, 0},
        {"5min", true, 5 * minute_ns, 4},
        {"5minute", true, 5 * minute_ns, 7},
        {"1h -30min", true, 30 * minute_ns, 9},
        {"-1h", true, -hour_ns, 3},
        {"+15min", true, 15 * minute_ns, 6},
        {"1m", false, 0, 0},
        {"1ms 1us 1ns", true, 1'001'001, 11},
        {"10.5h", false, 0, 0},
        {"1h 5", true, hour_ns, 2},
        {"9223372036854775808ns", false, 0, 0},
        {"9223372036854775807ns", true, 9'223'372'036'854'775'807, 21},
        {"500ms 500ms", true, 1'000'000'000, 11},
    };
    for (const auto & c : cases) {
        const auto got = run<std::int64_t>(parse_time_duration, c.text);
        EXPECT_EQ(got.matched, c.matched) << c.text;
        EXPECT_FALSE(got.thrown_at) << c.text;
        if (c.matched) {
            EXPECT_EQ(got.value, c.nanoseconds) << c.text;
        }
        EXPECT_EQ(got.end, c.end) << c.text;
    }
}

struct calendar_case
{
    std::string_view text;
    bool matched;
    duration value;
    std::size_t end;
};

TEST(datetime_duration, keeps_date_terms_before_time_terms)
{
    const calendar_case cases[] = {
        {"1y 2mon 3w 4d 5h 6min 7s 8ms", true, {1, 2, 25, 18'367, 8'000'000}, 28},
        {"1d 2h", true, {0, 0, 1, 7'200, 0}, 5},
        {"2h 1d", true, {0, 0, 0, 7'200, 0}, 2},
        {"1d 2d", true, {0, 0, 3, 0, 0}, 5},
        {"1h 1h", true, {0, 0, 0, 7'200, 0}, 5},
        {"-1500ms", true, {0, 0, 0, -2, 500'000'000}, 7},
        {"1s -1ms", true, {0, 0, 0, 0, 999'000'000}, 7},
        {"1d 5", true, {0, 0, 1, 0, 0}, 2},
        {"5", false, {}, 0},
        {"-2mon", true, {0, -2, 0, 0, 0}, 5},
        {"-1w", true, {0, 0, -7, 0, 0}, 3},
        {"2years", true, {2, 0, 0, 0, 0}, 6},
        {"3days", true, {0, 0, 3, 0, 0}, 5},
        {"1weeks", true, {0, 0, 7, 0, 0}, 6},
        {"1mon", true, {0, 1, 0, 0, 0}, 4},
        {"1min", true, {0, 0, 0, 60, 0}, 4},
        {"1mo", false, {}, 0},
        {"1dayx", false, {}, 0},
        {"1day,", true, {0, 0, 1, 0, 0}, 4},
        {"1day)", true, {0, 0, 1, 0, 0}, 4},
        {"1DAYS_", false, {}, 0},
        {"9223372036854775808ns", false, {}, 0},
        // Sub-second terms that make a whole second carry it into the seconds.
        {"500ms 500ms", true, {0, 0, 0, 1, 0}, 11},
        {"-500ms -500ms", true, {0, 0, 0, -1, 0}, 13},
        {"1s 999ms 1ms", true, {0, 0, 0, 2, 0}, 12},
    };
    for (const auto & c : cases) {
        const auto got = run<duration>(parse_datetime_duration, c.text);
        EXPECT_EQ(got.matched, c.matched) << c.text;
        EXPECT_FALSE(got.thrown_at) << c.text;
        if (c.matched) {
            EXPECT_EQ(got.value, c.value) << c.text;
        }
        EXPECT_EQ(got.end, c.end) << c.text;
    }
}

TEST(datetime_duration, refuses_arithmetic_that_would_wrap)
{
    // A date term's count must fit 32 bits (weeks counted in days), a sum 64.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"4294967297y", date_term_in_range},    {"2147483648d", date_term_in_range},
        {"-2147483649mon", date_term_in_range}, {"306783379w", date_term_in_range},
        {"1d 2147483648d", date_term_in_range}, {"9223372036854775807h", duration_in_range},
    };
    for (const auto & [text, sink] : refused) {
        const auto got = run<duration>(parse_datetime_duration, text);
        EXPECT_TRUE(got.thrown_at.has_value()) << text;
        EXPECT_EQ(got.sink, sink) << text;
    }
    EXPECT_TRUE(run<duration>(parse_datetime_duration, "2147483647d").matched);
    EXPECT_TRUE(run<std::int64_t>(parse_time_duration, "3000000h").thrown_at.has_value());
    EXPECT_TRUE(run<std::int64_t>(parse_time_duration, "9223372036854775807h").thrown_at.has_value());
    EXPECT_TRUE(run<std::int64_t>(parse_time_duration, "9223372036854775s 9223372036854775s").thrown_at);
}

// A calendar duration keeps its time terms as seconds, so a term beyond 64-bit
// nanoseconds still has its exact value; only the seconds must fit.
TEST(datetime_duration, keeps_long_time_terms_exactly)
{
    constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
    const calendar_case cases[] = {
        {"3000000h", true, {0, 0, 0, 10'800'000'000, 0}, 8},
        {"-3000000h", true, {0, 0, 0, -10'800'000'000, 0}, 9},
        {"1d 3000000h 1ns", true, {0, 0, 1, 10'800'000'000, 1}, 15},
        {"9223372036854775807s", true, {0, 0, 0, int64_max, 0}, 20},
        {"-9223372036854775808s", true, {0, 0, 0, std::numeric_limits<std::int64_t>::min(), 0}, 21},
        {"2562047788015215h", true, {0, 0, 0, 9'223'372'036'854'774'000, 0}, 17},
        {"300y", true, {300, 0, 0, 0, 0}, 4},
    };
    for (const auto & c : cases) {
        const auto got = run<duration>(parse_datetime_duration, c.text);
        EXPECT_EQ(got.matched, c.matched) << c.text;
        EXPECT_FALSE(got.thrown_at) << c.text;
        EXPECT_EQ(got.value, c.value) << c.text;
        EXPECT_EQ(got.end, c.end) << c.text;
    }
    EXPECT_EQ(run<duration>(parse_unsigned_datetime_duration, "3000000h").value,
              (duration{0, 0, 0, 10'800'000'000, 0}));

    // The seconds of the sum must still fit.
    for (std::string_view text :
         {"9223372036854775807s 1s", "2562047788015216h", "9223372036854775807s 1000ms"}) {
        const auto got = run<duration>(parse_datetime_duration, text);
        EXPECT_TRUE(got.thrown_at.has_value()) << text;
        EXPECT_EQ(got.sink, duration_in_range) << text;
    }
}

TEST(unsigned_datetime_duration, takes_no_sign)
{
    // The count is read without a sign: the largest 64-bit count is taken,
    // one more is no count at all.
    const auto largest = run<duration>(parse_unsigned_datetime_duration, "9223372036854775807ns");
    ASSERT_TRUE(largest.matched);
    EXPECT_EQ(largest.value, (duration{0, 0, 0, 9'223'372'036, 854'775'807}));
    EXPECT_EQ(run<duration>(parse_unsigned_datetime_duration, "9223372036854775807s").value,
              (duration{0, 0, 0, std::numeric_limits<std::int64_t>::max(), 0}));
    const auto above = run<duration>(parse_unsigned_datetime_duration, "9223372036854775808ns");
    EXPECT_FALSE(above.matched);
    EXPECT_FALSE(above.thrown_at);
    EXPECT_EQ(above.end, 0u);

    EXPECT_FALSE(run<duration>(parse_unsigned_datetime_duration, "-1d").matched);
    EXPECT_FALSE(run<duration>(parse_unsigned_datetime_duration, "+1d").matched);
    const auto zero = run<duration>(parse_unsigned_datetime_duration, "0d");
    EXPECT_TRUE(zero.matched);
    EXPECT_TRUE(zero.value.is_zero());
}

TEST(duration_negation, negates_all_five_fields)
{
    duration d{1, 2, 3, 1, 500'000'000};
    ASSERT_TRUE(negate(d));
    EXPECT_EQ(d, (duration{-1, -2, -3, -1, -500'000'000}));
    duration smallest{0, 0, 0, std::numeric_limits<std::int64_t>::min(), 0};
    EXPECT_FALSE(negate(smallest));
}

TEST(time_keywords, convert_and_order)
{
    EXPECT_EQ(apply_date_unit(-2, date_unit::months), (duration{0, -2, 0, 0, 0}));
    EXPECT_EQ(apply_date_unit(-1, date_unit::weeks), (duration{0, 0, -7, 0, 0}));
    EXPECT_EQ(apply_date_unit(3, date_unit::weeks), (duration{0, 0, 21, 0, 0}));
    EXPECT_EQ(apply_date_unit(4'294'967'297, date_unit::years), (duration{1, 0, 0, 0, 0}));
    const timespec a{5, 1};
    const timespec b{5, 0};
    EXPECT_EQ(make_time_interval(a, b), (time::interval{b, a}));
    EXPECT_EQ(make_time_interval(a, a), (time::interval{a, a}));
    EXPECT_EQ(make_time_ns_interval(9, 3), (ns_interval{3, 9}));
    EXPECT_EQ(make_time_interval_list(a, b).size(), 1u);
}

TEST(time_keywords, match_longest_words)
{
    struct word_case
    {
        std::string_view text;
        int value;
        std::size_t end;
    };
    auto month = [](std::string_view text) {
        parse_context context{text, nullptr};
        std::uint8_t value = 0;
        const bool matched = predefined_month().match(context, value);
        return word_case{text, matched ? value : -1, static_cast<std::size_t>(context.pos - context.first)};
    };
    for (const auto & [text, value, end] :
         {word_case{"MARCH", 3, 5}, {"Mar", 3, 3}, {"may", 5, 3}, {"sept", 9, 3}, {"ju", -1, 0}}) {
        const auto got = month(text);
        EXPECT_EQ(got.value, value) << text;
        EXPECT_EQ(got.end, end) << text;
    }
    parse_context relation{"=<", nullptr};
    time::relationship r{};
    ASSERT_TRUE(predefined_datepart_relationship().match(relation, r, false));
    EXPECT_EQ(r, time::relationship::equal);
    parse_context greater{">=", nullptr};
    ASSERT_TRUE(predefined_datepart_relationship().match(greater, r, false));
    EXPECT_EQ(r, time::relationship::greater_equal);
    parse_context hours{"hours", nullptr};
    timespec unit;
    EXPECT_FALSE(predefined_time_duration().match_whole_word(hours, unit));
    EXPECT_EQ(hours.pos, hours.first);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
