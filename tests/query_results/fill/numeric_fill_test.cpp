// The empty points of int64 and double columns valued in place by FILL.

#include "query_results/fill/interpolate_range.hpp"

#include "query_results/fill/point_storage.hpp"

#include <gtest/gtest.h>

#include <string>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace numeric_fill_test {

namespace YVO_FILE_ID {

using namespace point_storage;
using yvo::query::interpolate_empty_results;
using yvo::query::interpolation_direction;
using yvo::query::interpolation_spec;
using yvo::query::interpolation_type;

interpolation_spec spec_of(interpolation_type method, interpolation_direction direction)
{
    return {method, direction};
}

TEST(numeric_fill, each_method_between_two_points)
{
    const struct
    {
        interpolation_type method;
        double want;
    } cases[] = {{interpolation_type::constant, 10.0},
                 {interpolation_type::linear, 15.0},
                 {interpolation_type::logarithmic, 14.142135623730951},
                 {interpolation_type::cubic, 15.0},
                 {interpolation_type::barycentric, 15.0}};
    for (const auto & c : cases) {
        auto s = points_at_seconds<double>({{0, 10.0}, {5, no_value}, {10, 20.0}});
        interpolate_empty_results(s, spec_of(c.method, interpolation_direction::none));
        EXPECT_NEAR(s.values[1], c.want, 1e-12) << static_cast<int>(c.method);
        EXPECT_EQ(s.values[0], 10.0);
        EXPECT_EQ(s.values[2], 20.0);
    }
}

TEST(numeric_fill, directions_fill_the_edges_by_copying)
{
    const struct
    {
        interpolation_direction direction;
        std::vector<double> want;
    } cases[] = {{interpolation_direction::none, {no_value, 1, 2, 3, no_value}},
                 {interpolation_direction::forward, {no_value, 1, 2, 3, 3}},
                 {interpolation_direction::backward, {1, 1, 2, 3, no_value}},
                 {interpolation_direction::both, {1, 1, 2, 3, 3}}};
    for (const auto method : every_method) {
        for (const auto & c : cases) {
            auto s =
                points_at_seconds<double>({{0, no_value}, {1, 1.0}, {2, no_value}, {3, 3.0}, {4, no_value}});
            interpolate_empty_results(s, spec_of(method, c.direction));
            SCOPED_TRACE(static_cast<int>(method));
            // Only the interior depends on the method.
            auto want = c.want;
            if (method != interpolation_type::linear) want[2] = s.values[2];
            expect_values(s.values, want);
        }
    }
}

TEST(numeric_fill, one_known_point_fills_only_the_edges_the_direction_allows)
{
    for (const auto method : {interpolation_type::constant, interpolation_type::linear,
                              interpolation_type::logarithmic, interpolation_type::barycentric}) {
        auto none = points_at_seconds<double>({{0, no_value}, {1, 4.0}, {2, no_value}});
        interpolate_empty_results(none, spec_of(method, interpolation_direction::none));
        expect_values(none.values, {no_value, 4.0, no_value});
        auto both = points_at_seconds<std::int64_t>({{0, null_int}, {1, 4}, {2, null_int}});
        interpolate_empty_results(both, spec_of(method, interpolation_direction::both));
        expect_values(both.values, {4, 4, 4});
    }
    // A cubic curve needs two distinct times, whatever is to be filled.
    auto cubic = points_at_seconds<double>({{0, no_value}, {1, 4.0}, {1, 5.0}, {2, no_value}});
    expect_invalid_argument([&] {
        interpolate_empty_results(cubic, spec_of(interpolation_type::cubic, interpolation_direction::both));
    });
    expect_values(cubic.values, {no_value, 4.0, 5.0, no_value});
}

TEST(numeric_fill, a_nan_aggregate_is_filled_like_an_added_bucket)
{
    auto s = points_at_seconds<double>({{0, 1.0}, {1, -no_value}, {2, 3.0}});
    interpolate_empty_results(s, spec_of(interpolation_type::linear, interpolation_direction::none));
    expect_values(s.values, {1.0, 2.0, 3.0});
}

TEST(numeric_fill, points_sharing_a_time_are_taken_in_turn)
{
    // Filled points count as known from then on: A, B, A.
    auto s =
        points_at_seconds<double>({{10, 1.0}, {10, 2.0}, {10, no_value}, {10, no_value}, {10, no_value}});
    interpolate_empty_results(s, spec_of(interpolation_type::linear, interpolation_direction::none));
    expect_values(s.values, {1.0, 2.0, 1.0, 2.0, 1.0});

    auto interleaved = points_at_seconds<double>({{10, 1.0}, {10, no_value}, {10, 2.0}, {10, no_value}});
    interpolate_empty_results(interleaved,
                              spec_of(interpolation_type::constant, interpolation_direction::none));
    expect_values(interleaved.values, {1.0, 1.0, 2.0, 2.0});

    auto trailing = points_at_seconds<double>({{10, 1.0}, {10, 2.0}, {10, no_value}, {11, no_value}});
    interpolate_empty_results(trailing,
                              spec_of(interpolation_type::linear, interpolation_direction::forward));
    expect_values(trailing.values, {1.0, 2.0, 1.0, 1.0});
}

TEST(numeric_fill, int64_values_are_rounded_and_copies_stay_exact)
{
    auto linear = points_at_seconds<std::int64_t>({{0, 0}, {1, null_int}, {2, null_int}, {3, 10}});
    interpolate_empty_results(linear, spec_of(interpolation_type::linear, interpolation_direction::none));
    expect_values(linear.values, {0, 3, 7, 10});

    auto halves =
        points_at_seconds<std::int64_t>({{0, 10}, {1, null_int}, {2, 11}, {3, -10}, {4, null_int}, {5, -11}});
    interpolate_empty_results(halves, spec_of(interpolation_type::linear, interpolation_direction::none));
    EXPECT_EQ(halves.values[1], 11);
    EXPECT_EQ(halves.values[4], -11);

    const std::int64_t big = std::int64_t{1} << 60;
    auto wide = points_at_seconds<std::int64_t>({{0, big}, {1, null_int}, {2, big + 2}});
    interpolate_empty_results(wide, spec_of(interpolation_type::linear, interpolation_direction::none));
    EXPECT_EQ(wide.values[1], big);

    auto exact =
        points_at_seconds<std::int64_t>({{0, null_int}, {1, 9007199254740993}, {2, null_int}, {3, 5}});
    interpolate_empty_results(exact, spec_of(interpolation_type::constant, interpolation_direction::both));
    expect_values(exact.values, {9007199254740993, 9007199254740993, 9007199254740993, 5});
}

TEST(numeric_fill, int64_logarithmic)
{
    const struct
    {
        std::int64_t a, b, want;
    } cases[] = {{1, 100, 10}, {2, 8, 4}, {0, 4, 0}, {4, 0, 0}, {4, -1, null_int}, {-1, 4, null_int}};
    for (const auto & c : cases) {
        auto s = points_at_seconds<std::int64_t>({{10, c.a}, {15, null_int}, {20, c.b}});
        interpolate_empty_results(s, spec_of(interpolation_type::logarithmic, interpolation_direction::none));
        EXPECT_EQ(s.values[1], c.want) << c.a << " to " << c.b;
    }
}

TEST(numeric_fill, int64_curves)
{
    // Slopes 36 per bucket at both ends, 16 and 52 inside.
    auto cubic = points_at_seconds<std::int64_t>(
        {{0, 0}, {1, null_int}, {2, 8}, {3, null_int}, {4, 64}, {5, null_int}, {6, 216}});
    interpolate_empty_results(cubic, spec_of(interpolation_type::cubic, interpolation_direction::none));
    expect_values(cubic.values, {0, 9, 8, 27, 64, 144, 216});

    auto parabola = points_at_seconds<std::int64_t>({{0, 0}, {1, null_int}, {2, 4}, {3, null_int}, {4, 16}});
    auto straight = parabola;
    interpolate_empty_results(parabola,
                              spec_of(interpolation_type::barycentric, interpolation_direction::none));
    expect_values(parabola.values, {0, 1, 4, 9, 16});
    interpolate_empty_results(straight, spec_of(interpolation_type::linear, interpolation_direction::none));
    expect_values(straight.values, {0, 2, 4, 10, 16});
}

TEST(numeric_fill, hermite_slopes_and_points)
{
    // Every slope is 0 / 3: the segment from (1, 1) to (3, 0) is flat at both ends.
    auto flat = points_at_seconds<double>({{0, 0.0}, {1, 1.0}, {2, no_value}, {3, 0.0}});
    interpolate_empty_results(flat, spec_of(interpolation_type::cubic, interpolation_direction::none));
    EXPECT_DOUBLE_EQ(flat.values[2], 0.5);

    // A later point at a time already seen plays no part in the curve.
    auto repeated = points_at_seconds<double>({{0, 1.0}, {1, 2.0}, {1, 9.0}, {2, no_value}, {3, 3.0}});
    auto distinct = points_at_seconds<double>({{0, 1.0}, {1, 2.0}, {2, no_value}, {3, 3.0}});
    interpolate_empty_results(repeated, spec_of(interpolation_type::cubic, interpolation_direction::none));
    interpolate_empty_results(distinct, spec_of(interpolation_type::cubic, interpolation_direction::none));
    EXPECT_DOUBLE_EQ(repeated.values[3], distinct.values[2]);

    // Nanoseconds count: (100.25 s, 0) and (101 s, 3) give 1 at 100.5 s.
    auto fine = points<double>({{{100, 250'000'000}, 0.0}, {{100, 500'000'000}, no_value}, {{101, 0}, 3.0}});
    interpolate_empty_results(fine, spec_of(interpolation_type::cubic, interpolation_direction::none));
    EXPECT_DOUBLE_EQ(fine.values[1], 1.0);
}

TEST(numeric_fill, points_out_of_time_order_cannot_carry_a_cubic_curve)
{
    auto s = points_at_seconds<double>({{0, 1.0}, {20, 3.0}, {10, 2.0}, {5, no_value}});
    const auto before = std::vector<double>(s.values.begin(), s.values.end());
    expect_invalid_argument([&] {
        interpolate_empty_results(s, spec_of(interpolation_type::cubic, interpolation_direction::none));
    });
    expect_values(s.values, before);
}

TEST(numeric_fill, a_cubic_value_outside_the_curve_is_an_invalid_argument)
{
    // The last row is out of time order: earlier than every known point.
    auto s = points_at_seconds<double>({{10, 1.0}, {15, no_value}, {20, 3.0}, {5, no_value}});
    expect_invalid_argument([&] {
        interpolate_empty_results(s, spec_of(interpolation_type::cubic, interpolation_direction::none));
    });
    EXPECT_DOUBLE_EQ(s.values[1], 2.0);
}

TEST(numeric_fill, points_a_hundred_nanoseconds_apart_today_interpolate)
{
    const std::int64_t today = 1'700'000'000;
    for (const auto method :
         {interpolation_type::linear, interpolation_type::cubic, interpolation_type::barycentric}) {
        auto s = points<double>({{{today, 0}, 0.0}, {{today, 50}, no_value}, {{today, 100}, 1.0}});
        interpolate_empty_results(s, spec_of(method, interpolation_direction::none));
        EXPECT_NEAR(s.values[1], 0.5, 1e-12) << static_cast<int>(method);
    }
    auto one_ns = points<double>({{{10, 0}, 1.0}, {{10, 1}, no_value}, {{20, 0}, 3.0}});
    interpolate_empty_results(one_ns, spec_of(interpolation_type::linear, interpolation_direction::none));
    EXPECT_DOUBLE_EQ(one_ns.values[1], 1.0000000002);
}

TEST(numeric_fill, columns_without_known_or_null_points_are_left_alone)
{
    auto all_null = points_at_seconds<double>({{0, no_value}, {1, no_value}});
    interpolate_empty_results(all_null, spec_of(interpolation_type::cubic, interpolation_direction::both));
    expect_values(all_null.values, {no_value, no_value});
    auto all_known = points_at_seconds<double>({{0, 1.0}});
    interpolate_empty_results(all_known, spec_of(interpolation_type::cubic, interpolation_direction::both));
    expect_values(all_known.values, {1.0});
}

} // namespace YVO_FILE_ID

} // namespace numeric_fill_test
