#include "language/grammar/calendar_ranges.hpp"
#include "language/grammar/datepart.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/range_clause.hpp"
#include "language/grammar/run_rule.hpp"
#include "language/grammar/time_generators.hpp"
#include "language/grammar/time_ranges.hpp"
#include "language/grammar/window.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;

constexpr std::int64_t hour_ns = 3'600'000'000'000;
constexpr std::int64_t minute_ns = 60'000'000'000;
constexpr std::int64_t day_s = 86'400;
constexpr std::int64_t jan_2021 = 1'609'459'200;

timespec day(int n)
{
    return {jan_2021 + n * day_s, 0};
}

TEST(hours_range, orders_its_ends_without_wrapping)
{
    struct hours_case
    {
        std::string_view text;
        ns_interval range;
    };
    const hours_case accepted[] = {
        {"RANGE(09:00, 17:00)", {9 * hour_ns, 17 * hour_ns}},
        {"(17:00, 09:00)", {9 * hour_ns, 17 * hour_ns}},
        {"(23:00, +2h)", {23 * hour_ns, 25 * hour_ns}},
        {"(01:00, -2h)", {-hour_ns, hour_ns}},
        {"(10:00, +1h 30min)", {10 * hour_ns, 11 * hour_ns + 30 * minute_ns}},
        {"(10:00, - 1h)", {9 * hour_ns, 10 * hour_ns}},
        {"(10:00, +-1h)", {9 * hour_ns, 10 * hour_ns}},
        {"range ( 09:00 , 10:00 )", {9 * hour_ns, 10 * hour_ns}},
        {"Range(09:00,10:00)", {9 * hour_ns, 10 * hour_ns}},
    };
    for (const auto & c : accepted) {
        const auto got = run<ns_interval>(parse_ns_range, c.text);
        EXPECT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value, c.range) << c.text;
        EXPECT_EQ(got.end, c.text.size()) << c.text;
    }
    const std::pair<std::string_view, std::size_t> refused[] = {
        {"(09:00)", 6}, {"(09:00, 10:00", 13}, {"(09:00, x)", 8}, {"RANGES(09:00, 10:00)", 5}, {"x", 0},
    };
    for (const auto & [text, where] : refused)
        EXPECT_EQ(run<ns_interval>(parse_ns_range, text).thrown_at, where) << text;
}

TEST(hours_range, refuses_an_offset_whose_end_leaves_64_bit_nanoseconds)
{
    constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
    // The largest offset from midnight still fits; from 23:00 it does not,
    // whichever sign carries it.
    const auto fits = run<ns_interval>(parse_ns_range, "(00:00, +9223372036854775807ns)");
    ASSERT_TRUE(fits.matched);
    EXPECT_EQ(fits.value, (ns_interval{0, int64_max}));
    const auto back = run<ns_interval>(parse_ns_range, "(23:00, -9223372036854775807ns)");
    ASSERT_TRUE(back.matched);
    EXPECT_EQ(back.value, (ns_interval{23 * hour_ns - int64_max, 23 * hour_ns}));
    for (std::string_view text : {"(23:00, +9223372036854775807ns)", "(23:00, --9223372036854775807ns)"}) {
        const auto got = run<ns_interval>(parse_ns_range, text);
        EXPECT_TRUE(got.thrown_at.has_value()) << text;
        EXPECT_EQ(got.sink, duration_in_range) << text;
    }
}

TEST(calendar_ranges, keep_weekdays_and_months_as_written)
{
    const auto weekdays = run<time::weekday_range>(parse_weekdays_range, "RANGE(fri, MONDAY)");
    ASSERT_TRUE(weekdays.matched);
    EXPECT_EQ(weekdays.value.first, 5);
    EXPECT_EQ(weekdays.value.last, 1);
    const auto months = run<time::month_range>(parse_months_range, "RANGE(nov, feb)");
    ASSERT_TRUE(months.matched);
    EXPECT_EQ(months.value.first, 11);
    EXPECT_EQ(months.value.last, 2);
    EXPECT_EQ(run<time::weekday_range>(parse_weekdays_range, "RANGE(mondays, friday)").thrown_at, 6u);
}

TEST(multi_ranges, sort_and_drop_exact_duplicates)
{
    using ns_list = std::vector<ns_interval>;
    auto parse_hours = [](parse_context & context, ns_list & list) {
        return parse_multi_ranges(context, list, parse_ns_range);
    };
    const auto list =
        run<ns_list>(parse_hours, "[RANGE(13:00, 17:00), RANGE(09:00, 12:00), RANGE(13:00, 17:00)]");
    ASSERT_TRUE(list.matched);
    EXPECT_EQ(list.value, (ns_list{{9 * hour_ns, 12 * hour_ns}, {13 * hour_ns, 17 * hour_ns}}));
    const auto overlapping = run<ns_list>(parse_hours, "[(09:00, 12:00), (11:00, 13:00)]");
    EXPECT_EQ(overlapping.value.size(), 2u);
    EXPECT_EQ(run<ns_list>(parse_hours, "(09:00, 10:00)").value,
              run<ns_list>(parse_hours, "[(09:00, 10:00)]").value);
    for (std::string_view text : {"[]", "[(09:00, 10:00),]", "[(09:00, 10:00)"})
        EXPECT_TRUE(run<ns_list>(parse_hours, text).thrown_at.has_value()) << text;

    using weekday_list = std::vector<time::weekday_range>;
    auto parse_days = [](parse_context & context, weekday_list & list) {
        return parse_multi_ranges(context, list, parse_weekdays_range);
    };
    const auto days = run<weekday_list>(parse_days, "[(mon, fri), (sun, sun)]");
    ASSERT_EQ(days.value.size(), 2u);
    EXPECT_EQ(days.value[0].first, 0);
    EXPECT_EQ(days.value[1].first, 1);
}

TEST(time_ranges, order_bounds_and_lists)
{
    const auto reversed = run<time::interval>(parse_time_range, "RANGE(2021-01-03, 2021-01-01)");
    ASSERT_TRUE(reversed.matched);
    EXPECT_EQ(reversed.value, (time::interval{day(0), day(2)}));
    EXPECT_EQ(run<time::interval>(parse_time_range, " range ( 2021-01-01 , 2021-01-03 ) ").value,
              reversed.value);
    EXPECT_EQ(run<time::interval>(parse_time_range, "(2021-01-03, -2d)").value, reversed.value);
    EXPECT_EQ(run<time::interval>(parse_time_range, "(2021-01-01, + 2d)").value, reversed.value);

    const auto list = run<time::interval_list>(
        parse_time_range_list, "[RANGE(2021-01-02, 2021-01-03), RANGE(2021-01-01, 2021-01-02), "
                               "RANGE(2021-01-02, 2021-01-03)]");
    ASSERT_TRUE(list.matched);
    EXPECT_EQ(list.value, (time::interval_list{{day(0), day(1)}, {day(1), day(2)}}));
    EXPECT_EQ(run<time::interval_list>(parse_time_range_list, "(2021, 2021)").value.size(), 1u);

    const auto group = std::string{"<sequence>\"(\"<time ranges impl>\")\""};
    const std::pair<std::string_view, std::size_t> refused[] = {
        {"[]", 1}, {"[(2021, 2022),]", 14}, {"RANGEX(2021, 2022)", 5}, {"  x", 2}, {"RANGE (2021)", 5},
    };
    for (const auto & [text, where] : refused) {
        const auto got = run<time::interval_list>(parse_time_range_list, text);
        EXPECT_EQ(got.thrown_at, where) << text;
        EXPECT_EQ(got.description, group) << text;
    }
    const auto unclosed = run<time::interval_list>(parse_time_range_list, "[(2021, 2022) x");
    EXPECT_EQ(unclosed.thrown_at, 14u);
    EXPECT_EQ(unclosed.description, "\"]\"");
}

TEST(sub_time_range, keeps_bounds_as_written)
{
    const auto names = run<sub_time_interval>(parse_sub_time_range, "RANGE(a, t.b)");
    ASSERT_TRUE(names.matched);
    EXPECT_EQ(std::get<identifier>(names.value.begin), identifier{std::string{"a"}});
    EXPECT_EQ(std::get<identifier>(names.value.end), (identifier{std::string{"t"}, std::string{"b"}}));
    const auto negative = run<sub_time_interval>(parse_sub_time_range, "(2021, -1500ms)");
    ASSERT_TRUE(negative.matched);
    EXPECT_EQ(std::get<timespec>(negative.value.begin), day(0));
    // All five fields negate: 1.5 s back stays 1.5 s long (-1 s and
    // -500 000 000 ns), not -1 s + 500 000 000 ns.
    EXPECT_EQ(std::get<time::duration>(negative.value.end), (time::duration{0, 0, 0, -1, -500'000'000}));
    const auto d = std::get<time::duration>(negative.value.end);
    EXPECT_EQ(d.seconds * 1'000'000'000 + d.nanoseconds, -1'500'000'000);
    const auto positive = run<sub_time_interval>(parse_sub_time_range, "(2021, +1d)");
    EXPECT_EQ(std::get<time::duration>(positive.value.end), (time::duration{0, 0, 1, 0, 0}));
}

TEST(calendar_filters, need_both_words_then_in)
{
    std::vector<time::month_range> months;
    parse_context context{" with Months in (nov, feb) WITH DAYS", nullptr};
    ASSERT_TRUE(parse_months_filter(context, months));
    ASSERT_EQ(months.size(), 1u);
    EXPECT_EQ(months[0].first, 11);
    for (std::string_view absent : {" WITHMONTHS IN (jan, feb)", " WITH MONTHSX IN (jan, feb)", " WITHIN"}) {
        parse_context other{absent, nullptr};
        EXPECT_FALSE(parse_months_filter(other, months)) << absent;
        EXPECT_EQ(other.pos, other.first) << absent;
    }
    const auto missing_in =
        run<std::vector<time::month_range>>(parse_months_filter, "WITH MONTHS (jan, feb)");
    EXPECT_EQ(missing_in.thrown_at, 12u);
    EXPECT_EQ(missing_in.description, "\"in\"");
    EXPECT_TRUE(run<std::vector<time::weekday_range>>(parse_weekdays_filter, "WITH DAYS INSIDE").thrown_at);
}

TEST(datepart, reads_both_forms_with_their_texts)
{
    struct datepart_case
    {
        std::string_view text;
        time::datepart part;
        time::relationship relation;
        std::int32_t value;
    };
    using time::datepart;
    using time::relationship;
    const datepart_case accepted[] = {
        {"DATEPART(WEEKDAY, $TIMESTAMP) = monday", datepart::weekday, relationship::equal, 1},
        {"DATEPART(day, $timestamp) <= 15", datepart::day, relationship::less_equal, 15},
        {"DATEPART(month, $timestamp) != 2", datepart::month, relationship::not_equal, 2},
        {"DATEPART(weekday, $timestamp) = sun", datepart::weekday, relationship::equal, 0},
        {"DATEPART(year, $timestamp) = -1", datepart::year, relationship::equal, -1},
    };
    for (const auto & c : accepted) {
        const auto got = run<time::datepart_spec>(parse_datepart, c.text);
        ASSERT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value.part, c.part) << c.text;
        EXPECT_EQ(got.value.relationship, c.relation) << c.text;
        EXPECT_EQ(got.value.value, c.value) << c.text;
    }
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"DATEPART(YEAR, $timestamp) = 2020", "'('"},
        {"DATEPART(weekday, $timestamp) = Monday", "')'"},
        {"DATEPART(year, $timestamp) =< 5", "')'"},
        {"DATEPART(years, $timestamp) = 5", "','"},
        {"DATEPART(year, $timestamp) = 2147483648", "')'"},
        {"DATEPART(year, $time) = 1", "$timestamp"},
        {"DATEPART x", "'('"},
    };
    for (const auto & [text, sink] : refused) {
        const auto got = run<time::datepart_spec>(parse_datepart, text);
        EXPECT_TRUE(got.thrown_at.has_value()) << text;
        EXPECT_EQ(got.sink, sink) << text;
    }
    const auto partial = run<time::datepart_spec>(parse_datepart, "DATEPART(weekday, $timestamp) = mond");
    EXPECT_EQ(partial.end, 35u);
    const auto absent = run<time::datepart_spec>(parse_datepart, "DATEPARTS");
    EXPECT_FALSE(absent.matched);
    EXPECT_EQ(absent.sink, "DATEPART");
}

TEST(range_clause, reads_ranges_then_restrictions_in_order)
{
    const auto full = run<time_ranges_spec>(
        parse_time_ranges_spec, " (2021, 2022) with months in (jan, feb) WITH DAYS IN [(mon, fri)] "
                                "WITH TIME IN (09:00, 17:00) WITH DATEPART(year, $timestamp) >= 2020");
    ASSERT_TRUE(full.matched);
    EXPECT_EQ(full.value.ranges.size(), 1u);
    EXPECT_EQ(full.value.months.size(), 1u);
    EXPECT_EQ(full.value.weekdays.size(), 1u);
    ASSERT_EQ(full.value.time_windows.size(), 1u);
    EXPECT_EQ(full.value.time_windows[0].from, 9 * hour_ns);
    EXPECT_EQ(full.value.datepart.part, time::datepart::year);
    EXPECT_EQ(full.sink, "')'");

    const auto plain = run<time_ranges_spec>(parse_time_ranges_spec, "(2021, 2022) WITH LOOKBACK");
    ASSERT_TRUE(plain.matched);
    EXPECT_TRUE(plain.value.months.empty());
    EXPECT_EQ(plain.value.datepart.part, time::datepart::none);
    EXPECT_EQ(plain.sink, "DATEPART");
    EXPECT_EQ(plain.end, 12u);

    const auto out_of_order =
        run<time_ranges_spec>(parse_time_ranges_spec, "(2021, 2022) WITH DAYS IN (mon, fri) "
                                                      "WITH MONTHS IN (jan, feb)");
    EXPECT_EQ(out_of_order.end, 36u);
    EXPECT_EQ(run<time_ranges_spec>(parse_time_ranges_spec, "(2021, 2022)").sink, "WITH");

    for (std::string_view text : {"x", "(2021, 2022) WITH MONTHS (jan, feb)"}) {
        const auto got = run<time_ranges_spec>(parse_time_ranges_spec, text);
        EXPECT_TRUE(got.thrown_at.has_value()) << text;
        EXPECT_EQ(got.sink, "[RANGE(begin, end or +/-offset), ...]") << text;
    }
    EXPECT_EQ(run<time_ranges_spec>(parse_time_ranges_spec, "(2021, 2022) WITH DATEPART x").sink, "'('");
}

TEST(time_ranges_join, reads_range_step_and_filters)
{
    const auto got = run<time_ranges_join_spec>(parse_time_ranges_join,
                                                "range(2021-01-03, -2d, 1h) with days in (mon, fri)");
    ASSERT_TRUE(got.matched);
    EXPECT_EQ(got.value.ranges, (time::interval_list{{day(0), day(2)}}));
    EXPECT_EQ(got.value.step, (time::duration{0, 0, 0, 3'600, 0}));
    EXPECT_EQ(got.value.weekdays.size(), 1u);
    EXPECT_TRUE(got.value.months.empty());

    struct refused_case
    {
        std::string_view text;
        std::size_t where;
        std::string_view description;
    };
    const refused_case refused[] = {
        {"RANGES(2021, 2022, 1h)", 5, "\"(\""}, {"( x, 2022, 1h)", 1, "<time ranges impl>"},
        {"(2021, 2022 1h)", 12, "\",\""},       {"(2021, 2022, -1h)", 13, "<unnamed-rule>"},
        {"(2021, 2022, 1h", 15, "\")\""},
    };
    for (const auto & c : refused) {
        const auto failed = run<time_ranges_join_spec>(parse_time_ranges_join, c.text);
        EXPECT_EQ(failed.thrown_at, c.where) << c.text;
        EXPECT_EQ(failed.description, c.description) << c.text;
    }
}

TEST(grouped_time_range, orders_the_span_and_reads_the_step)
{
    const auto got = run<grouped_time_interval>(parse_grouped_time_range, "2021-01-02, -1d, $TIMESTAMP");
    ASSERT_TRUE(got.matched);
    EXPECT_EQ(got.value.begin, day(0));
    EXPECT_EQ(got.value.end, day(1));
    EXPECT_TRUE(got.value.step.is_zero());
    const auto stepped = run<grouped_time_interval>(parse_grouped_time_range, "2021, 2021-01-02, 1h");
    EXPECT_EQ(stepped.value.step.seconds, 3'600);
    for (std::string_view text : {"2021, 2022, $timestamps", "2021, 2022", "2021, 2022,"}) {
        const auto refused = run<grouped_time_interval>(parse_grouped_time_range, text);
        EXPECT_FALSE(refused.matched) << text;
        EXPECT_EQ(refused.end, 0u) << text;
    }
}

TEST(window_clause, reads_the_three_forms)
{
    using ast::parsed_window;
    const time::duration largest{0, 0, 0, std::numeric_limits<std::int64_t>::max(), 999'999'999};
    const std::uint64_t ten = 10;
    struct window_case
    {
        std::string_view text;
        parsed_window window;
    };
    const window_case accepted[] = {
        {"TUMBLINGWINDOW(10)", {{}, ten, ten}},
        {"HOPPINGWINDOW(100, 10)", {{}, std::uint64_t{100}, ten}},
        {"TUMBLINGWINDOW(PARTITION BY a, b, 10)", {{"a", "b"}, ten, ten}},
        {"HOPPINGWINDOW(PARTITION BY a, 10, 5)", {{"a"}, ten, std::uint64_t{5}}},
        {"INFINITEWINDOW()", {{}, largest, largest}},
        {"INFINITEWINDOW(PARTITION BY a, b)", {{"a", "b"}, largest, largest}},
        {"TUMBLINGWINDOW(4294967295)", {{}, std::uint64_t{4'294'967'295}, std::uint64_t{4'294'967'295}}},
        {"TUMBLINGWINDOW(0)", {{}, std::uint64_t{0}, std::uint64_t{0}}},
        {"TUMBLINGWINDOW(007)", {{}, std::uint64_t{7}, std::uint64_t{7}}},
        {"tumblingwindow ( 10 )", {{}, ten, ten}},
        {"TUMBLINGWINDOW(partition by a, 10)", {{"a"}, ten, ten}},
        {"TUMBLINGWINDOW(PARTITIONBY a, 10)", {{"a"}, ten, ten}},
        {"TUMBLINGWINDOW(PARTITION BYa, 10)", {{"a"}, ten, ten}},
        {"TUMBLINGWINDOW(PARTITION BY a, a, 10)", {{"a", "a"}, ten, ten}},
        {"HOPPINGWINDOW(1d, 10)", {{}, time::duration{0, 0, 1, 0, 0}, ten}},
    };
    for (const auto & c : accepted) {
        const auto got = run<parsed_window>(parse_window_clause, c.text);
        EXPECT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value, c.window) << c.text;
    }
    for (std::string_view text :
         {"INFINITEWINDOW", "INFINITEWINDOW(PARTITION BY a,)", "INFINITEWINDOW(PARTITION BY)",
          "TUMBLINGWINDOW(PARTITION BY a)", "TUMBLINGWINDOW()", "TUMBLINGWINDOW(10, 5)", "HOPPINGWINDOW(10)",
          "TUMBLINGWINDOW(10, PARTITION BY a)", "TUMBLINGWINDOW(4294967296)", "TUMBLINGWINDOW(+5)",
          "TUMBLINGWINDOW(-5)", "TUMBLINGWINDOWS(10)", "TUMBLINGWINDOW_1(10)"}) {
        const auto got = run<parsed_window>(parse_window_clause, text);
        EXPECT_FALSE(got.matched) << text;
        EXPECT_FALSE(got.thrown_at.has_value()) << text;
        EXPECT_EQ(got.end, 0u) << text;
    }
    EXPECT_TRUE(run<parsed_window>(parse_window_clause, "TUMBLINGWINDOW(PARTITION BY \"a, 10)").thrown_at);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
