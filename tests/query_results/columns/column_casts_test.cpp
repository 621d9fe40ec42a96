#include "column_test_support.hpp"

#include "query_results/columns/column_casts.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace column_test;
using namespace yvo::query;

column_ptr stamps(std::vector<yvo::timespec> values)
{
    return series<yvo::timespec>(yvo_query_result_timestamp, std::move(values));
}

struct epoch_case
{
    yvo::timespec value;
    std::uint8_t unit;
    std::int64_t expected;
};

TEST(column_casts, epoch_counts)
{
    const epoch_case cases[] = {
        {{1, 999'000'000}, 4, 1},
        {{1, 999'000'000}, 3, 1999},
        {{-1, 999'999'999}, 2, 0},
        {{-1, 998'500'000}, 3, -1},
        {{5, 7}, 1, 5'000'000'007},
        {yvo::timespec::null(), 4, null_int},
        {yvo::timespec::null(), 1, null_int},
        // Beyond int64 nanoseconds: null rather than a wrapped count.
        {{10'000'000'000, 0}, 1, null_int},
        {{10'000'000'000, 0}, 4, 10'000'000'000},
    };
    for (const auto & c : cases) {
        const auto [code, column] = apply_cast(stamps({c.value}), cast{static_cast<cast_type>(c.unit)});
        ASSERT_EQ(code, yvo_e_ok);
        EXPECT_EQ(column->value_type, yvo_query_result_int64);
        EXPECT_EQ(values_of<std::int64_t>(column), std::vector<std::int64_t>{c.expected})
            << c.value.tv_sec << " " << int{c.unit};
    }
    EXPECT_EQ(apply_cast(stamps({}), cast{static_cast<cast_type>(9)}).second->size(), 0u);
    EXPECT_EQ(code_of([] {
                  apply_cast(stamps({{1, 0}}), cast{static_cast<cast_type>(9)});
              }),
              yvo_e_incompatible_type);
}

TEST(column_casts, ip_texts)
{
    const auto [code, column] = apply_ip_cast(ints({3232235777, 4294967297, -1, null_int}), ip{});
    ASSERT_EQ(code, yvo_e_ok);
    EXPECT_EQ(column->value_type, yvo_query_result_string);
    EXPECT_EQ(texts_of(column), (std::vector<std::string>{"192.168.1.1", "0.0.0.1", "255.255.255.255", ""}));
    EXPECT_EQ(seconds_of(column), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(column_casts, kinds)
{
    for (yvo_query_result_value_type_t kind : {0, 1, 5}) {
        const auto column = make_result_column(kind);
        EXPECT_EQ(apply_cast(column, cast{static_cast<cast_type>(1)}).first, yvo_e_incompatible_type);
        EXPECT_EQ(apply_ip_cast(column, ip{}).first, yvo_e_incompatible_type);
        EXPECT_EQ(apply_at_time_zone(column, at_time_zone{}).first, yvo_e_incompatible_type);
        EXPECT_FALSE(apply_cast(column, cast{static_cast<cast_type>(1)}).second);
    }
    const auto none = make_result_column(yvo_query_result_none);
    EXPECT_EQ(apply_cast(none, cast{static_cast<cast_type>(1)}).second->value_type, yvo_query_result_none);
    EXPECT_EQ(apply_ip_cast(none, ip{}).second->value_type, yvo_query_result_none);
    EXPECT_EQ(apply_at_time_zone(none, at_time_zone{}).first, yvo_e_incompatible_type);
    // A missing column is answered alike by both casts.
    EXPECT_EQ(apply_cast(nullptr, cast{static_cast<cast_type>(1)}), (cast_result{yvo_e_ok, nullptr}));
    EXPECT_EQ(apply_ip_cast(nullptr, ip{}), (cast_result{yvo_e_ok, nullptr}));

    const auto utc = apply_at_time_zone(stamps({{60, 0}}), at_time_zone{"UTC", date::locate_zone("UTC")});
    ASSERT_EQ(utc.first, yvo_e_ok);
    EXPECT_EQ(values_of<yvo::timespec>(utc.second), (std::vector<yvo::timespec>{yvo::timespec{60, 0}}));
    EXPECT_EQ(apply_at_time_zone(stamps({{60, 0}}), at_time_zone{"x", nullptr}).first,
              yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID
