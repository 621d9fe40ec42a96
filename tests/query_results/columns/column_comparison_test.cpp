#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_comparison.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "query_results/columns/timezone_conversion.hpp"

#include "errors/api_exception.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace YVO_FILE_ID {

using namespace yvo::query;
using int64_storage = yvo::detail::result_column_storage<std::int64_t>;

constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

yvo::timespec at(std::int64_t seconds)
{
    return {seconds, 0};
}

template <typename T>
column_ptr column_of(yvo_query_result_value_type_t kind,
                     std::initializer_list<std::pair<std::int64_t, T>> points)
{
    auto column = make_result_column(kind);
    auto & s = std::get<yvo::detail::result_column_storage<T>>(column->storage);
    for (const auto & [t, v] : points)
        s.push_back(at(t), v);
    return column;
}

column_ptr ints(std::initializer_list<std::pair<std::int64_t, std::int64_t>> points)
{
    return column_of<std::int64_t>(yvo_query_result_int64, points);
}

column_ptr doubles(std::initializer_list<std::pair<std::int64_t, double>> points)
{
    return column_of<double>(yvo_query_result_double, points);
}

yvo::shared_buffer text(std::string_view bytes)
{
    return yvo::make_shared_buffer(yvo::slice{bytes});
}

// Points as (seconds, value), the null value as nullopt.
std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> points_of(const column_ptr & column)
{
    EXPECT_EQ(column->value_type, yvo_query_result_int64);
    EXPECT_EQ(column->aggregation, yvo::aggregation_type::none);
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> out;
    const auto & s = std::get<int64_storage>(column->storage);
    for (std::size_t i = 0; i < s.size(); ++i)
        out.emplace_back(s.timestamps[i].tv_sec,
                         s.values[i] == null_int ? std::nullopt : std::optional<std::int64_t>{s.values[i]});
    return out;
}

std::int64_t single_value(const column_ptr & column)
{
    const auto & s = std::get<int64_storage>(column->storage);
    EXPECT_EQ(s.size(), 1u);
    return s.values.empty() ? -1 : s.values[0];
}

yvo_error_t code_of(const std::function<void()> & action)
{
    try {
        action();
    } catch (const yvo::api_error_exception & e) {
        return e.code();
    }
    return 0;
}

using operation = column_ptr (*)(const column_ptr &, const column_ptr &);
constexpr operation all_six[] = {op_equal,   op_not_equal,  op_less,
                                 op_greater, op_less_equal, op_greater_equal};

// Results of = != < > <= >= in that order.
std::vector<std::int64_t> six(const column_ptr & left, const column_ptr & right)
{
    std::vector<std::int64_t> out;
    for (auto op : all_six)
        out.push_back(single_value(op(left, right)));
    return out;
}

TEST(comparison_rules, kinds)
{
    const yvo_query_result_value_type_t kinds[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto accepted = [](yvo_query_result_value_type_t l, yvo_query_result_value_type_t r) {
        return code_of([&] { result_comparison_base::result_data_type(l, r); }) == 0;
    };
    for (auto l : kinds)
        for (auto r : kinds) {
            const bool numeric = (l == 0 || l == 2 || l == 4) && (r == 0 || r == 2 || r == 4);
            const bool text = (l == 1 || l == 5) && (r == 1 || r == 5);
            EXPECT_EQ(accepted(l, r), l == -1 || r == -1 || l == r || numeric || text) << l << " " << r;
        }
    EXPECT_EQ(result_base::result_data_type(2, 4), 2);
    EXPECT_EQ(result_base::result_data_type(4, 0), 0);
    EXPECT_EQ(result_base::result_data_type(-1, 1), -1);
    EXPECT_EQ(result_base::result_data_type(1, 1), 1);
    EXPECT_EQ(code_of([] { result_base::result_data_type(1, 5); }), yvo_e_incompatible_type);
    EXPECT_EQ(arithmetic_result_data_type(2, 2), 0);
    EXPECT_EQ(arithmetic_result_data_type(-1, 1), -1);
    EXPECT_EQ(code_of([] { arithmetic_result_data_type(1, 1); }), yvo_e_incompatible_type);
}

TEST(comparison, two_single_values)
{
    EXPECT_EQ(six(ints({{1, 5}}), ints({{1, 5}})), (std::vector<std::int64_t>{1, 0, 0, 0, 1, 1}));
    // Doubles compare exactly, as WHERE compares them: the next double is
    // greater, and the smallest subnormal is not 0.
    const double next = 1.0 + std::ldexp(1.0, -52);
    EXPECT_EQ(six(doubles({{1, 1.0}}), doubles({{1, next}})), (std::vector<std::int64_t>{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(six(doubles({{1, 1.0}}), doubles({{1, 1.0}})), (std::vector<std::int64_t>{1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(single_value(op_equal(doubles({{1, 1.0}}), doubles({{1, 1.0 + std::ldexp(1.0, -51)}}))), 0);
    EXPECT_EQ(single_value(op_less(doubles({{1, 1.0}}), doubles({{1, 1.0 + std::ldexp(1.0, -51)}}))), 1);
    EXPECT_EQ(single_value(op_equal(doubles({{1, 0.1 + 0.2}}), doubles({{1, 0.3}}))), 0);
    EXPECT_EQ(single_value(op_equal(doubles({{1, 0.0}}), doubles({{1, 5e-324}}))), 0);
    EXPECT_EQ(single_value(op_equal(doubles({{1, 0.0}}), doubles({{1, -0.0}}))), 1);
    // An int64 met by a double compares exactly.
    EXPECT_EQ(single_value(op_equal(ints({{1, 1}}), doubles({{1, next}}))), 0);
    EXPECT_EQ(single_value(op_less(ints({{1, 1}}), doubles({{1, next}}))), 1);
    EXPECT_EQ(single_value(op_equal(ints({{1, (1LL << 53) + 1}}), doubles({{1, std::ldexp(1.0, 53)}}))), 1);
    EXPECT_EQ(single_value(op_equal(doubles({{1, 0.0}}), doubles({{1, -0.0}}))), 1);
    EXPECT_EQ(single_value(op_equal(doubles({{1, 1e-310}}), doubles({{1, -1e-310}}))), 0);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(six(doubles({{1, inf}}), doubles({{1, inf}})), (std::vector<std::int64_t>{1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(
        single_value(op_greater(doubles({{1, inf}}), doubles({{1, std::numeric_limits<double>::max()}}))), 1);
    // Nulls give null points for every operator.
    for (auto op : all_six) {
        EXPECT_EQ(single_value(op(ints({{1, null_int}}), ints({{1, 3}}))), null_int);
        EXPECT_EQ(single_value(op(doubles({{1, nan}}), ints({{1, 3}}))), null_int);
    }
}

TEST(comparison, single_timestamps_reconcile)
{
    const auto different = op_equal(ints({{1, 5}}), ints({{2, 5}}));
    EXPECT_TRUE(std::get<int64_storage>(different->storage).timestamps[0].is_null());
    auto right = ints({{1, 5}});
    std::get<int64_storage>(right->storage).timestamps[0] = yvo::timespec::null();
    EXPECT_EQ(std::get<int64_storage>(op_equal(ints({{7, 5}}), right)->storage).timestamps[0], at(7));
}

TEST(comparison, texts_timestamps_and_arrays)
{
    const auto ab = column_of<yvo::shared_buffer>(yvo_query_result_blob, {{1, text("ab")}});
    const auto abc = column_of<yvo::shared_buffer>(yvo_query_result_string, {{1, text("abc")}});
    EXPECT_EQ(six(ab, abc), (std::vector<std::int64_t>{0, 1, 1, 0, 1, 0}));
    const auto high = column_of<yvo::shared_buffer>(yvo_query_result_string, {{1, text("\x80")}});
    const auto low = column_of<yvo::shared_buffer>(yvo_query_result_string, {{1, text("\x7f")}});
    EXPECT_EQ(single_value(op_greater(high, low)), 1);
    const auto empty = column_of<yvo::shared_buffer>(yvo_query_result_string, {{1, text("")}});
    for (auto op : all_six)
        EXPECT_EQ(single_value(op(empty, abc)), null_int);

    const auto stamps = [](yvo::timespec v) {
        auto column = make_result_column(yvo_query_result_timestamp);
        std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage).push_back(at(1), v);
        return column;
    };
    EXPECT_EQ(single_value(op_less(stamps({5, 1}), stamps({5, 2}))), 1);
    EXPECT_EQ(single_value(op_less(stamps({-1, 5}), stamps({0, 0}))), 1);
    EXPECT_EQ(single_value(op_less(stamps({null_int, 5}), stamps({0, 0}))), 1);

    using array = result_array<double>;
    const auto arrays = [](array v) {
        return column_of<array>(yvo_query_result_array_double, {{1, std::move(v)}});
    };
    const auto x = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2});
    const auto same = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2});
    const auto bigger = std::make_shared<const std::vector<double>>(std::vector<double>{1, 3});
    EXPECT_EQ(six(arrays(x), arrays(x)), (std::vector<std::int64_t>{1, 0, 0, 0, 1, 1}));
    // Arrays compare by their contents.
    EXPECT_EQ(six(arrays(x), arrays(same)), (std::vector<std::int64_t>{1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(six(arrays(x), arrays(bigger)), (std::vector<std::int64_t>{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(single_value(op_equal(arrays(nullptr), arrays(x))), null_int);
}

TEST(comparison, refused_pairs)
{
    const auto stamps = make_result_column(yvo_query_result_timestamp);
    EXPECT_EQ(code_of([&] { op_less(ints({{1, 1}}), stamps); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([&] { op_less(ints({{1, 1}, {2, 2}}), stamps); }), yvo_e_incompatible_type);
    const auto strings = make_result_column(yvo_query_result_string);
    EXPECT_EQ(code_of([&] { op_equal(nullptr, strings); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([&] { op_equal(strings, nullptr); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([&] {
                  op_equal(make_result_column(yvo_query_result_array_double),
                           make_result_column(yvo_query_result_array_int64));
              }),
              yvo_e_incompatible_type);
    EXPECT_TRUE(points_of(op_equal(nullptr, nullptr)).empty());
}

TEST(comparison, column_with_single_and_single_with_column)
{
    const auto column = ints({{1, 3}, {2, null_int}, {3, 7}});
    using points = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;
    EXPECT_EQ(points_of(op_less(column, ints({{9, 5}}))), (points{{1, 1}, {2, std::nullopt}, {3, 0}}));
    EXPECT_EQ(points_of(op_not_equal(column, ints({{9, 5}}))), (points{{1, 1}, {2, std::nullopt}, {3, 1}}));
    EXPECT_EQ(points_of(op_less(ints({{0, 5}}), column)), (points{{1, 0}, {2, std::nullopt}, {3, 1}}));
    EXPECT_EQ(points_of(op_greater_equal(ints({{0, 5}}), column)),
              (points{{1, 1}, {2, std::nullopt}, {3, 0}}));
    EXPECT_EQ(points_of(op_equal(column, ints({{0, null_int}}))),
              (points{{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}}));
    EXPECT_TRUE(points_of(op_equal(ints({}), ints({{0, 1}}))).empty());
    EXPECT_TRUE(points_of(op_equal(ints({{0, 1}}), ints({}))).empty());
    EXPECT_TRUE(points_of(op_equal(nullptr, ints({{0, 1}}))).empty());
}

TEST(comparison, column_pairs_merge_along_time)
{
    using points = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;
    EXPECT_EQ(points_of(op_equal(ints({{1, 1}, {2, 2}}), ints({{2, 2}, {3, 3}}))),
              (points{{1, std::nullopt}, {2, 1}, {3, std::nullopt}}));
    EXPECT_EQ(points_of(op_less(ints({{1, null_int}, {2, 4}}), ints({{1, 9}, {3, null_int}}))),
              (points{{1, std::nullopt}, {2, std::nullopt}}));
    EXPECT_EQ(points_of(op_equal(ints({{1, 1}, {1, 2}}), ints({{1, 1}, {3, null_int}}))),
              (points{{1, 1}, {1, std::nullopt}}));
    EXPECT_EQ(points_of(op_equal(ints({}), ints({{1, 5}, {2, null_int}, {3, 7}}))),
              (points{{1, std::nullopt}, {3, std::nullopt}}));
    EXPECT_EQ(points_of(op_equal(nullptr, ints({{1, 5}, {2, null_int}, {3, 7}}))),
              (points{{1, std::nullopt}, {3, std::nullopt}}));
    EXPECT_EQ(
        points_of(op_equal(doubles({{1, 3.0}, {2, 0}}), doubles({{1, std::nextafter(3.0, 4.0)}, {3, 1}}))),
        (points{{1, 0}, {2, std::nullopt}, {3, std::nullopt}}));
    // An operand out of time order is merged in time order.
    EXPECT_EQ(points_of(op_equal(ints({{2, 1}, {1, 1}}), ints({{1, 1}, {2, 1}}))), (points{{1, 1}, {2, 1}}));
}

TEST(null_tests, has_null_and_has_value)
{
    const auto counts = [](std::initializer_list<std::pair<std::int64_t, std::int64_t>> points) {
        return column_of<std::int64_t>(yvo_query_result_count, points);
    };
    using points = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;
    EXPECT_EQ(points_of(op_has_null(counts({{1, 3}, {2, 4}}), counts({{1, 3}, {2, 5}}), false)),
              (points{{1, 0}, {2, 1}}));
    EXPECT_EQ(points_of(op_has_null(counts({{1, 3}, {2, 4}}), counts({{1, 3}, {2, 5}}), true)),
              (points{{1, 1}, {2, 0}}));
    EXPECT_EQ(points_of(op_has_null(counts({{1, null_int}, {2, 4}}), counts({{1, 3}, {2, 4}}), false)),
              (points{{1, std::nullopt}, {2, 0}}));
    EXPECT_TRUE(points_of(op_has_null(counts({{1, 3}}), counts({}), false)).empty());
    EXPECT_EQ(code_of([&] {
                  op_has_null(ints({{1, 1}}), counts({{1, 1}}), false);
              }),
              yvo_e_incompatible_type);
    EXPECT_EQ(code_of([&] { op_has_null(nullptr, counts({{1, 1}}), false); }), yvo_e_incompatible_type);

    const auto values = counts({{1, 2}, {2, 0}, {3, -1}, {4, null_int}});
    EXPECT_EQ(points_of(op_has_value(values, false)), (points{{1, 1}, {2, 0}, {3, 0}, {4, std::nullopt}}));
    EXPECT_EQ(points_of(op_has_value(values, true)), (points{{1, 0}, {2, 1}, {3, 1}, {4, std::nullopt}}));
    EXPECT_EQ(code_of([&] { op_has_value(nullptr, false); }), yvo_e_incompatible_type);
}

TEST(column_building, result_concat)
{
    EXPECT_EQ(result_concat(42, text("abc"))->view().as_string_view(), "42abc");
    EXPECT_EQ(result_concat(-7, text(std::string_view{"x\0", 2}))->view().as_string_view(), "-7x");
    EXPECT_EQ(result_concat(0, make_empty_text())->view().as_string_view(), "0");
    EXPECT_EQ(result_concat(5, text(std::string_view{"\0", 1}))->view().as_string_view(), "5");
    EXPECT_EQ(make_empty_text()->size(), 0u);
    EXPECT_EQ(make_result_column(yvo_query_result_none)->storage.index(), 1u);
}

TEST(timezone_conversion, moves_values_by_the_local_offset)
{
    const auto * paris = date::locate_zone("Europe/Paris");
    auto column = make_result_column(yvo_query_result_timestamp);
    auto & s = std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage);
    // 2024-03-31T01:00:00Z is 03:00 in Paris (summer time from 01:00 UTC).
    s.push_back(at(10), yvo::timespec{1711846800, 5});
    s.push_back(at(11), yvo::timespec::null());
    s.push_back(at(12), yvo::timespec{1711846799, 0});
    s.push_back(at(13), yvo::timespec{std::numeric_limits<std::int64_t>::max() - 10, 0});
    const auto local = op_timestamp_timezone(column, *paris);
    const auto & out = std::get<yvo::detail::result_column_storage<yvo::timespec>>(local->storage);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out.values[0], (yvo::timespec{1711846800 + 7200, 5}));
    EXPECT_TRUE(out.values[1].is_null());
    EXPECT_EQ(out.values[2], (yvo::timespec{1711846799 + 3600, 0}));
    EXPECT_EQ(out.values[3].tv_sec, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(out.timestamps[1], at(11));
    EXPECT_EQ(code_of([&] { op_timestamp_timezone(ints({{1, 1}}), *paris); }), yvo_e_incompatible_type);
}

// After 2037, the last change the zone file lists, the zone's yearly rule:
// the period looked up for one value must not hold the next ones.
TEST(timezone_conversion, summer_time_after_the_listed_years)
{
    const auto * paris = date::locate_zone("Europe/Paris");
    auto column = make_result_column(yvo_query_result_timestamp);
    auto & s = std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage);
    const std::int64_t instants[] = {
        2143238400, // 2037-12-01T00:00:00Z, winter
        2161598400, // 2038-07-01T12:00:00Z, summer
        2174774400, // 2038-12-01T00:00:00Z, winter
        2224756800, // 2040-07-01T12:00:00Z, summer
        4118083200, // 2100-07-01T00:00:00Z, summer
    };
    for (std::size_t i = 0; i < std::size(instants); ++i)
        s.push_back(at(static_cast<std::int64_t>(i)), yvo::timespec{instants[i], 0});
    const auto local = op_timestamp_timezone(column, *paris);
    const auto & out = std::get<yvo::detail::result_column_storage<yvo::timespec>>(local->storage);
    const std::int64_t offsets[] = {3600, 7200, 3600, 7200, 7200};
    ASSERT_EQ(out.size(), std::size(instants));
    for (std::size_t i = 0; i < std::size(instants); ++i)
        EXPECT_EQ(out.values[i].tv_sec, instants[i] + offsets[i]) << i;
}

TEST(null_tests, single_counts_reconcile_their_timestamps)
{
    const auto count_at = [](std::int64_t seconds, std::int64_t value) {
        return column_of<std::int64_t>(yvo_query_result_count, {{seconds, value}});
    };
    const auto apart = op_has_null(count_at(1, 3), count_at(2, 3), false);
    EXPECT_TRUE(std::get<int64_storage>(apart->storage).timestamps[0].is_null());
    EXPECT_EQ(std::get<int64_storage>(apart->storage).values[0], 0);
    const auto together = op_has_null(count_at(4, 3), count_at(4, 2), false);
    EXPECT_EQ(std::get<int64_storage>(together->storage).timestamps[0], at(4));
    EXPECT_EQ(std::get<int64_storage>(together->storage).values[0], 1);
}

} // namespace YVO_FILE_ID
