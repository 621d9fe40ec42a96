#include "kernel/insertion/duplicate_eraser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace yvo::kernel::primitive {
namespace YVO_FILE_ID {

using ns = std::chrono::nanoseconds;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One double column: the first set holds `first` at time 0 each, the second
// `second` at time 0 each.
struct double_sides
{
    duplicate_eraser::bucket_map buckets;
    duplicate_eraser::payload_map payloads;
    duplicate_eraser eraser;

    double_sides(std::vector<double> first, std::vector<double> second,
                 std::vector<std::int64_t> first_times = {})
    {
        timeseries_payload<double> c;
        for (std::size_t i = 0; i < first.size(); ++i)
            c.time_offsets.push_back(ns{i < first_times.size() ? first_times[i] : 0});
        c.values.assign(first.begin(), first.end());
        timeseries_payload<double> p;
        for (std::size_t i = 0; i < second.size(); ++i)
            p.time_offsets.push_back(ns{0});
        p.values.assign(second.begin(), second.end());
        buckets.emplace(ts_column_index{0}, updated_bucket{std::move(c)});
        payloads.emplace(ts_column_index{0}, std::move(p));
        eraser.mode = 2;
        eraser.buckets = &buckets;
        eraser.payloads = &payloads;
        eraser.first_rows = first.size();
        eraser.second_rows = second.size();
        eraser.compared = {ts_column_index{0}};
    }
};

TEST(duplicate_eraser, doubles_group_within_epsilon_but_sort_exactly)
{
    struct row
    {
        double a, b;
        bool duplicates;
    };
    const row rows[] = {
        {1.0, 1.0 + 0x1p-52, true}, {1.0, 1.0 + 0x1p-50, false}, {nan, nan, true},   {nan, 0.0, false},
        {-0.0, 0.0, true},          {INFINITY, INFINITY, true},  {-1.0, 1.0, false}, {0.0, 1e-320, true},
    };
    for (const auto & r : rows) {
        double_sides s{{r.a}, {r.b}};
        EXPECT_EQ(s.eraser.rows_equivalent(0, 1), r.duplicates) << r.a << " " << r.b;
    }
    // The sort order is exact and total: NaN first, -0 before +0.
    double_sides s{{nan}, {0.0}};
    EXPECT_TRUE(s.eraser.rows_less_by_index(0, 1));
    EXPECT_FALSE(s.eraser.rows_less_by_index(1, 0));
    double_sides z{{0.0}, {-0.0}};
    EXPECT_TRUE(z.eraser.rows_less_by_index(1, 0));
    double_sides e{{1.0}, {1.0 + 0x1p-52}};
    EXPECT_TRUE(e.eraser.rows_less_by_index(0, 1));
}

TEST(duplicate_eraser, times_first_then_values_and_timestamps_only)
{
    double_sides s{{5.0, 1.0}, {1.0}, {10, -10}};
    EXPECT_TRUE(s.eraser.rows_less_by_index(1, 2)); // time -10 before 0
    EXPECT_TRUE(s.eraser.rows_less_by_index(2, 0));
    double_sides t{{5.0}, {1.0}};
    EXPECT_FALSE(t.eraser.rows_equivalent(0, 1));
    t.eraser.timestamps_only = true;
    EXPECT_TRUE(t.eraser.rows_equivalent(0, 1));
}

TEST(duplicate_eraser, nulls_and_missing_rows_sort_first)
{
    comparator cmp;
    constexpr auto null64 = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(cmp(null64, std::int64_t{-5}), std::weak_ordering::less);
    EXPECT_EQ(cmp(yvo::timespec::null(), yvo::timespec{null64, 0}), std::weak_ordering::less);
    const char text[] = "a";
    EXPECT_EQ(cmp(yvo::slice{}, yvo::slice{text, std::size_t{0}}), std::weak_ordering::equivalent);
    EXPECT_EQ(cmp(yvo::slice{}, yvo::slice{text, std::size_t{1}}), std::weak_ordering::less);

    // A first-set column shorter than first_rows: its missing row comes first.
    double_sides s{{2.0}, {2.0}};
    s.eraser.first_rows = 2; // row 1 is missing from the column
    EXPECT_TRUE(s.eraser.rows_less_by_index(1, 0));
    EXPECT_TRUE(s.eraser.rows_equivalent(0, 2));
    s.eraser.compared = {ts_column_index{9}};
    EXPECT_ANY_THROW(s.eraser.rows_less_by_index(0, 1)); // the map's out-of-range error
}

TEST(duplicate_eraser, counting_and_removing_points)
{
    timeseries_payload<yvo::timespec> stamps;
    stamps.values = {yvo::timespec{1, 0}, yvo::timespec{2, 0}, yvo::timespec{3, 0}};
    stamps.time_offsets = {ns{1}, ns{2}, ns{3}};
    timeseries_payload_variant v{std::move(stamps)};
    EXPECT_EQ(duplicate_eraser::num_rows(v), 3u);
    const std::vector<std::uint64_t> indexes{5, 7};
    duplicate_eraser::remove_in_column(indexes, v, 5);
    const auto & left = std::get<timeseries_payload<yvo::timespec>>(v);
    ASSERT_EQ(left.time_offsets.size(), 1u);
    EXPECT_EQ(left.time_offsets[0].count(), 2);
    EXPECT_EQ(left.values[0].tv_sec, 2);

    timeseries_payload<double> bare;
    bare.time_offsets = {ns{1}, ns{2}};
    timeseries_payload_variant b{std::move(bare)};
    EXPECT_EQ(duplicate_eraser::num_rows(b), 0u);
    duplicate_eraser::remove_in_column(std::span<const std::uint64_t>{indexes.data(), 1}, b, 5);
    EXPECT_EQ(std::get<timeseries_payload<double>>(b).time_offsets.size(), 1u);
}

TEST(duplicate_eraser, each_second_set_row_removes_one_copy)
{
    struct row
    {
        std::uint8_t mode;
        std::vector<double> first_left, second_left;
    };
    // First set: 5, 5, 6 at time 0 and NaN at time 0; second set: 5, NaN.
    for (const auto & r : {row{2, {5.0, 6.0}, {5.0, nan}}, row{1, {5.0, 5.0, 6.0, nan}, {}}}) {
        double_sides s{{5.0, 5.0, 6.0, nan}, {5.0, nan}};
        s.eraser.mode = r.mode;
        s.eraser.remove_duplicates();
        const auto & first = std::get<timeseries_payload<double>>(s.buckets.at(0).payload).values;
        const auto & second = std::get<timeseries_payload<double>>(s.payloads.at(0)).values;
        auto same = [](const auto & got, const std::vector<double> & want) {
            if (got.size() != want.size()) return false;
            for (std::size_t i = 0; i < want.size(); ++i)
                if (!(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])))) return false;
            return true;
        };
        // Mode 2 erases from the first set, mode 1 from the second.
        EXPECT_TRUE(same(first, r.first_left)) << int{r.mode};
        EXPECT_TRUE(same(second, r.second_left)) << int{r.mode};
    }

    // Disabled: nothing moves.
    double_sides off{{1.0}, {1.0}};
    off.eraser.mode = 0;
    off.eraser.remove_duplicates();
    EXPECT_EQ(std::get<timeseries_payload<double>>(off.buckets.at(0).payload).values.size(), 1u);
}

TEST(duplicate_eraser, open_columns_without_values_are_padded_first)
{
    double_sides s{{1.0}, {1.0}};
    timeseries_payload<std::int64_t> bare;
    s.payloads.emplace(ts_column_index{1}, std::move(bare));
    s.eraser.padded = {ts_column_index{1}};
    s.eraser.remove_duplicates();
    const auto & padded = std::get<timeseries_payload<std::int64_t>>(s.payloads.at(1));
    // Padded to the reference's times with NULLs; the copy goes from the
    // first set.
    ASSERT_EQ(padded.values.size(), 1u);
    EXPECT_EQ(padded.values[0], std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(std::get<timeseries_payload<double>>(s.buckets.at(0).payload).values.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::primitive
