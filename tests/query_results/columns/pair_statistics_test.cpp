#include "query_results/columns/pair_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::aggregation;

using statistic = std::function<double(std::span<const double>, std::span<const double>)>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct statistic_case
{
    const char * name;
    statistic run;
    std::vector<double> x;
    std::vector<double> y;
    double expected;
};

TEST(pair_statistics, table)
{
    const statistic covariance = calculate_covariance;
    const statistic correlation = calculate_correlation;
    const statistic slope = calculate_slope;
    const statistic weighted = calculate_time_weighted_avg;
    const statistic_case cases[] = {
        {"covariance", covariance, {1, 2, 3}, {1, 2, 3}, 2.0 / 3.0},
        {"covariance one pair", covariance, {5}, {7}, 0.0},
        {"covariance empty", covariance, {}, {}, nan},
        {"covariance lengths", covariance, {1, 2}, {1}, nan},
        {"correlation", correlation, {1, 2, 3}, {2, 4, 6}, 1.0},
        {"anti correlation", correlation, {1, 2, 3}, {3, 2, 1}, -1.0},
        {"correlation one pair", correlation, {5}, {7}, nan},
        {"correlation constant", correlation, {1, 1, 1}, {1, 2, 3}, nan},
        {"slope", slope, {1, 2, 3}, {2, 4, 6}, 2.0},
        {"flat slope", slope, {1, 2, 3}, {5, 5, 5}, 0.0},
        {"slope without variance", slope, {4, 4, 4}, {1, 2, 3}, nan},
        {"slope one pair", slope, {1}, {1}, nan},
        {"slope lengths", slope, {1, 2}, {1, 2, 3}, nan},
        // A pair with a NULL on either side is left out, as SQL's
        // covariance leaves it out: the NULL alone no longer makes the
        // statistic NULL, and one pair left has a covariance of 0.
        {"covariance of a column with a null", covariance, {3.5, nan, 7.25, 2}, {3.5, nan, 7.25, 2}, 4.875},
        {"covariance of nulls on either side", covariance, {1, nan, 2, 3, 9}, {1, 5, 2, 3, nan}, 2.0 / 3.0},
        {"covariance of one known pair", covariance, {nan, 4, 1}, {2, 8, nan}, 0.0},
        {"covariance of no known pair", covariance, {nan, 4}, {2, nan}, nan},
        {"correlation of a column with a null", correlation, {3.5, nan, 7.25, 2}, {3.5, nan, 7.25, 2}, 1.0},
        {"correlation of one known pair", correlation, {nan, 4, 1}, {2, 8, nan}, nan},
        {"slope with nulls", slope, {1, nan, 2, 3, 7}, {2, 1, 4, 6, nan}, 2.0},
        {"slope of one known pair", slope, {1, nan}, {1, 2}, nan},
        {"weighted", weighted, {3, nan, 5}, {0, 4, 10}, 3.0},
        // The time before the first value and after the last one holds no
        // value: it is in neither the sum nor the divisor (the range's
        // first point has no value, and 100.5, 101 and 100 over 5, 5 and 50
        // minutes of an hour read from 9:00 averaged to 50.06).
        {"weighted from a point without a value",
         weighted,
         {nan, 100.5, 101, 100, 100},
         {0, 60, 65, 70, 120},
         (100.5 * 5 + 101 * 5 + 100 * 50) / 60},
        {"weighted to a point without a value", weighted, {2, 4, nan}, {0, 10, 40}, 2.0},
        // Two tables' rows, one table after the other: one series in time order.
        {"weighted out of time order",
         weighted,
         {3, 7, 5, 1},
         {10, 20, 0, 15},
         (5.0 * 10 + 3 * 5 + 1 * 5) / 20},
        {"weighted late value", weighted, {nan, 3}, {0, 10}, nan},
        {"weighted early value", weighted, {3, nan}, {0, 10}, nan},
        {"weighted one", weighted, {3}, {0}, nan},
        {"weighted lengths", weighted, {3, 4}, {0}, nan},
        // Nothing to average is no value, not 0.
        {"weighted all null", weighted, {nan, nan, nan, nan}, {0, 1, 2, 3}, nan},
    };
    for (const auto & c : cases) {
        const double got = c.run(c.x, c.y);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name << " " << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-15) << c.name;
    }
}

} // namespace YVO_FILE_ID
