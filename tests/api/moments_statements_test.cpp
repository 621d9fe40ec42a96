// Variances, deviations, skewness and kurtosis through yvo_query against
// three nodes. Nodes send a count and the raw power sums of the values; where
// the mean is large against the spread those sums cannot hold the answer,
// and the client reads the rows instead. Every answer is held to 1e-9 of the
// value worked out here in two passes over the same doubles, in long double.

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// The doubles of a statement's rows, NaN for a cell that holds none.
struct numbers
{
    yvo_error_t code = 0xFFFFFFFFu;
    std::string message;
    std::vector<std::vector<double>> rows;
};

numbers run_numbers(connected_cluster & c, const std::string & text)
{
    numbers out;
    yvo_query_result_t * result = nullptr;
    out.code = yvo_query(c.handle, text.c_str(), &result);
    if (result == nullptr) return out;
    for (std::size_t r = 0; r < result->row_count; ++r) {
        std::vector<double> row;
        for (std::size_t col = 0; col < result->column_count; ++col) {
            const yvo_point_result_t & cell = result->rows[r][col];
            row.push_back(cell.type == yvo_query_result_double ? std::bit_cast<double>(cell.payload[0])
                          : cell.type == yvo_query_result_int64 ? static_cast<double>(static_cast<std::int64_t>(cell.payload[0]))
                          : cell.type == yvo_query_result_count ? static_cast<double>(cell.payload[0])
                                                                : std::nan(""));
        }
        out.rows.push_back(std::move(row));
    }
    if (result->error_message.data != nullptr) out.message.assign(result->error_message.data, result->error_message.length);
    yvo_release(c.handle, result);
    return out;
}

void run_ok(connected_cluster & c, const std::string & text)
{
    const query_table answer = run_query(c.handle, text);
    EXPECT_EQ(answer.code, yvo_e_ok) << text << ": " << std::hex << answer.code << " " << answer.message;
}

std::size_t row_reads(const connected_cluster & c)
{
    return c.sent(yvo::protocol::ts::evaluate_select::number).size();
}

// The statistics of `values` from their mean, in long double.
struct exact_moments
{
    long double n = 0, mean = 0, m2 = 0, m3 = 0, m4 = 0;

    explicit exact_moments(const std::vector<double> & values)
    {
        n = static_cast<long double>(values.size());
        for (const double v : values) mean += v;
        mean /= n;
        for (const double v : values) {
            const long double d = v - mean;
            m2 += d * d;
            m3 += d * d * d;
            m4 += d * d * d * d;
        }
        m2 /= n;
        m3 /= n;
        m4 /= n;
    }
    double sample_variance() const { return static_cast<double>(m2 * n / (n - 1)); }
    double sample_stddev() const { return static_cast<double>(std::sqrt(m2 * n / (n - 1))); }
    double population_variance() const { return static_cast<double>(m2); }
    double population_stddev() const { return static_cast<double>(std::sqrt(m2)); }
    double skewness() const { return static_cast<double>(m3 / std::pow(m2, 1.5L)); }
    double kurtosis() const { return static_cast<double>(m4 / (m2 * m2) - 3); }
};

// The finish's own cut-offs: no skewness (NaN) once the variance to the
// power 1.5 is at most 1e-9, a kurtosis of -3 once its square is.
double finished_skewness(const exact_moments & m)
{
    return std::pow(m.m2, 1.5L) > 1e-9L ? m.skewness() : std::nan("");
}
double finished_kurtosis(const exact_moments & m)
{
    return m.m2 * m.m2 > 1e-9L ? m.kurtosis() : -3;
}

// Within 1e-9 of the value, or of 1 for a skewness or kurtosis below 1 in
// size; NaN for NaN.
::testing::AssertionResult close_to(double answer, double expected, bool below_one_absolute = false)
{
    const double scale = below_one_absolute ? std::max(1.0, std::fabs(expected)) : std::fabs(expected);
    if ((std::isnan(answer) && std::isnan(expected)) || std::fabs(answer - expected) <= 1e-9 * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fmt::format("{:.17g} where the answer is {:.17g}", answer, expected);
}

std::vector<double> concatenated(std::vector<double> a, const std::vector<double> & b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A price a few cents about `centre`, skewed upwards: mostly the centre,
// some cents below, fewer and farther above.
double price_near(double centre, int i)
{
    static constexpr int cents[] = {0, 0, -1, 0, 1, -1, 0, 2, -1, 0, 0, -2, 0, 1, 0, -1, 3, 0, -1, 0};
    return std::round(centre * 100 + cents[i % 20] + (i % 7 == 3 ? 1 : 0)) / 100;
}

// near: four values 1e9 apart by a few millionths. prices: 200 prices a few
// cents about 101.5, and others about 101.6 with the same column.
// mixed: two hours of rows every 30 s, two keys; v is price-like under key
// "tight" and spreads over a hundred under "wide"; w spreads over three
// hundred in the first hour and is price-like in the second.
struct moment_tables
{
    connected_cluster c{3};
    std::vector<double> near, prices, other_prices;
    std::map<std::string, std::vector<double>> v_of;
    std::map<std::int64_t, std::vector<double>> w_of;
    std::map<std::pair<std::int64_t, std::string>, std::vector<double>> v_of_hour_and_key;

    moment_tables()
    {
        run_ok(c, "CREATE TABLE near ($timestamp TIMESTAMP, y DOUBLE) SHARD_SIZE = 1d");
        run_ok(c, "INSERT INTO near ($timestamp, y) VALUES (2024-01-01T00:00:00, 999999999.999997), "
                  "(2024-01-01T00:00:01, 999999999.999999), (2024-01-01T00:00:02, 1000000000.000001), "
                  "(2024-01-01T00:00:03, 1000000000.000003)");
        near = {999999999.999997, 999999999.999999, 1000000000.000001, 1000000000.000003};

        for (const auto & [name, centre, into] :
             {std::tuple{"prices", 101.5, &prices}, std::tuple{"other_prices", 101.6, &other_prices}}) {
            std::string rows;
            for (int i = 0; i < 200; ++i) {
                into->push_back(price_near(centre, i));
                rows += fmt::format("{}(2024-01-01T{:02}:{:02}:00, {:.17g})", i == 0 ? "" : ", ", i / 60, i % 60,
                                    into->back());
            }
            run_ok(c, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, p DOUBLE) SHARD_SIZE = 1d", name));
            run_ok(c, fmt::format("INSERT INTO {} ($timestamp, p) VALUES {}", name, rows));
        }

        std::string rows;
        for (int i = 0; i < 240; ++i) {
            const bool tight = i % 3 == 0;
            const std::int64_t hour = i / 120;
            const double spread = static_cast<double>((i * 37) % 101 - 50) + 0.25 * (i % 4);
            const double v = tight ? price_near(101.5, i) : spread;
            const double w = hour == 1 ? price_near(101.5, i / 2) : spread * 3;
            const std::string k = tight ? "tight" : "wide";
            v_of[k].push_back(v);
            w_of[hour].push_back(w);
            v_of_hour_and_key[{hour, k}].push_back(v);
            rows += fmt::format("{}(2024-01-01T{:02}:{:02}:{:02}, '{}', {:.17g}, {:.17g})", i == 0 ? "" : ", ", hour,
                                (i % 120) / 2, (i % 2) * 30, k, v, w);
        }
        run_ok(c, "CREATE TABLE mixed ($timestamp TIMESTAMP, k STRING, v DOUBLE, w DOUBLE) SHARD_SIZE = 1h");
        run_ok(c, "INSERT INTO mixed ($timestamp, k, v, w) VALUES " + rows);
    }
};

numbers run_numbers_ok(connected_cluster & c, const std::string & text)
{
    numbers answer = run_numbers(c, text);
    EXPECT_EQ(answer.code, yvo_e_ok) << text << ": " << std::hex << answer.code << " " << answer.message;
    return answer;
}

// One statistic over all the rows of a table, by kind: four values 1e9
// apart by millionths for the variances and deviations (whose skewness and
// kurtosis the finish cuts off), prices for skewness and kurtosis. The
// power sums lose every digit; the rows are read once more.
TEST(moments_statement, each_statistic_of_values_with_a_large_mean_keeps_its_digits)
{
    moment_tables t;
    const exact_moments near{t.near}, prices{t.prices};
    const struct
    {
        const char * text;
        double expected;
        bool below_one_absolute;
    } cases[] = {
        {"SELECT sample_variance(y) FROM near", near.sample_variance(), false},
        {"SELECT sample_stddev(y) FROM near", near.sample_stddev(), false},
        {"SELECT population_variance(y) FROM near", near.population_variance(), false},
        {"SELECT population_stddev(y) FROM near", near.population_stddev(), false},
        {"SELECT sample_variance(p) FROM prices", prices.sample_variance(), false},
        {"SELECT skewness(p) FROM prices", finished_skewness(prices), true},
        {"SELECT kurtosis(p) FROM prices", finished_kurtosis(prices), true},
    };
    for (const auto & item : cases) {
        const std::size_t before = row_reads(t.c);
        const numbers answer = run_numbers_ok(t.c, item.text);
        ASSERT_EQ(answer.rows.size(), 1u) << item.text;
        EXPECT_TRUE(close_to(answer.rows[0][0], item.expected, item.below_one_absolute)) << item.text;
        EXPECT_GT(row_reads(t.c), before) << item.text;
    }
}

// Values whose mean is small against their spread keep every digit in the
// power sums: the nodes' sums are the answer, no row is read.
TEST(moments_statement, well_conditioned_moments_come_from_the_power_sums_alone)
{
    moment_tables t;
    const exact_moments wide{t.v_of.at("wide")}, first_hour{t.w_of.at(0)};
    const std::size_t before = row_reads(t.c);
    const numbers answer = run_numbers_ok(
        t.c, "SELECT sample_variance(v), population_stddev(v), skewness(v), kurtosis(v) FROM mixed WHERE k = 'wide'");
    ASSERT_EQ(answer.rows.size(), 1u);
    EXPECT_TRUE(close_to(answer.rows[0][0], wide.sample_variance()));
    EXPECT_TRUE(close_to(answer.rows[0][1], wide.population_stddev()));
    EXPECT_TRUE(close_to(answer.rows[0][2], finished_skewness(wide), true));
    EXPECT_TRUE(close_to(answer.rows[0][3], finished_kurtosis(wide), true));
    const numbers hour = run_numbers_ok(
        t.c, "SELECT $timestamp, kurtosis(w) FROM mixed IN RANGE(2024-01-01T00:00:00, +1h) GROUP BY 1h");
    ASSERT_EQ(hour.rows.size(), 1u);
    EXPECT_TRUE(close_to(hour.rows[0][1], finished_kurtosis(first_hour), true));
    EXPECT_EQ(row_reads(t.c), before);
}

// One group or bucket whose sums cannot hold its answer beside others that
// can: every group gets its own value from the rows, by key, by bucket, by
// both, over two tables in one FROM, and under a HAVING that reads the
// statistic (which nodes must not decide from their sums).
TEST(moments_statement, one_ill_conditioned_group_among_groups_and_buckets_is_read_from_the_rows)
{
    moment_tables t;
    const exact_moments tight{t.v_of.at("tight")}, wide{t.v_of.at("wide")};
    const exact_moments first_hour{t.w_of.at(0)}, second_hour{t.w_of.at(1)};

    const numbers keys = run_numbers_ok(t.c, "SELECT k, sample_variance(v), skewness(v), kurtosis(v) FROM mixed GROUP BY k ORDER BY k");
    ASSERT_EQ(keys.rows.size(), 2u);
    for (const auto & [row, m] : {std::pair{0, &tight}, std::pair{1, &wide}}) {
        EXPECT_TRUE(close_to(keys.rows[row][1], m->sample_variance())) << row;
        EXPECT_TRUE(close_to(keys.rows[row][2], finished_skewness(*m), true)) << row;
        EXPECT_TRUE(close_to(keys.rows[row][3], finished_kurtosis(*m), true)) << row;
    }

    const numbers buckets =
        run_numbers_ok(t.c, "SELECT $timestamp, population_stddev(w), skewness(w), kurtosis(w) FROM mixed GROUP BY 1h");
    ASSERT_EQ(buckets.rows.size(), 2u);
    for (const auto & [row, m] : {std::pair{0, &first_hour}, std::pair{1, &second_hour}}) {
        EXPECT_TRUE(close_to(buckets.rows[row][1], m->population_stddev())) << row;
        EXPECT_TRUE(close_to(buckets.rows[row][2], finished_skewness(*m), true)) << row;
        EXPECT_TRUE(close_to(buckets.rows[row][3], finished_kurtosis(*m), true)) << row;
    }

    const numbers both =
        run_numbers_ok(t.c, "SELECT $timestamp, k, sample_variance(v), kurtosis(v) FROM mixed GROUP BY 1h, k ORDER BY $timestamp, k");
    ASSERT_EQ(both.rows.size(), 4u);
    std::size_t row = 0;
    for (const auto & [group, values] : t.v_of_hour_and_key) {
        const exact_moments m{values};
        EXPECT_TRUE(close_to(both.rows[row][2], m.sample_variance())) << group.first << " " << group.second;
        EXPECT_TRUE(close_to(both.rows[row][3], finished_kurtosis(m), true)) << group.first << " " << group.second;
        ++row;
    }

    const exact_moments all_prices{concatenated(t.prices, t.other_prices)};
    const numbers tables = run_numbers_ok(t.c, "SELECT sample_stddev(p), skewness(p), kurtosis(p) FROM prices, other_prices");
    ASSERT_EQ(tables.rows.size(), 1u);
    EXPECT_TRUE(close_to(tables.rows[0][0], all_prices.sample_stddev()));
    EXPECT_TRUE(close_to(tables.rows[0][1], finished_skewness(all_prices), true));
    EXPECT_TRUE(close_to(tables.rows[0][2], finished_kurtosis(all_prices), true));

    // The kurtosis of "tight" is above -1 and that of "wide" below it.
    ASSERT_GT(finished_kurtosis(tight), -1);
    ASSERT_LT(finished_kurtosis(wide), -1);
    const numbers kept = run_numbers_ok(t.c, "SELECT k, kurtosis(v) FROM mixed GROUP BY k HAVING kurtosis(v) > -1");
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_TRUE(close_to(kept.rows[0][1], finished_kurtosis(tight), true));
    const numbers kept_buckets = run_numbers_ok(
        t.c, "SELECT $timestamp, sample_variance(w) FROM mixed GROUP BY 1h HAVING sample_variance(w) < 1 LIMIT 5");
    ASSERT_EQ(kept_buckets.rows.size(), 1u);
    EXPECT_TRUE(close_to(kept_buckets.rows[0][1], second_hour.sample_variance()));
}

// A sub-select aggregates its own range per row of the statement: its
// moments come from the rows where the power sums lose them, one read for
// the ranges of every row, overlapping or not.
TEST(moments_statement, sub_selects_read_the_rows_of_ranges_whose_sums_lose_their_moments)
{
    moment_tables t;
    const exact_moments near{t.near};
    const numbers fixed = run_numbers_ok(
        t.c, "SELECT p, (SELECT sample_variance(y) FROM near IN RANGE(2024-01-01, +1d)) FROM prices IN RANGE(2024-01-01, +2min)");
    ASSERT_EQ(fixed.rows.size(), 2u);
    for (const auto & row : fixed.rows) EXPECT_TRUE(close_to(row[1], near.sample_variance()));

    // Row i of `near` is at second i: its hour of prices starts at the
    // minute after, but for the first.
    const numbers per_row =
        run_numbers_ok(t.c, "SELECT y, (SELECT kurtosis(p) FROM prices IN RANGE(near.$timestamp, +1h)) FROM near");
    ASSERT_EQ(per_row.rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t first = i == 0 ? 0 : 1;
        const exact_moments hour{std::vector<double>(t.prices.begin() + static_cast<std::ptrdiff_t>(first),
                                                     t.prices.begin() + static_cast<std::ptrdiff_t>(first + 60))};
        EXPECT_TRUE(close_to(per_row.rows[i][1], finished_kurtosis(hour), true)) << i;
    }
}

// PIVOT and window functions already fold the rows on the client.
TEST(moments_statement, pivots_fold_the_rows_as_before)
{
    moment_tables t;
    const numbers pivoted = run_numbers_ok(t.c, "SELECT $timestamp, k, kurtosis(v) FROM mixed GROUP BY 1h PIVOT ON k");
    ASSERT_EQ(pivoted.rows.size(), 2u);
    ASSERT_EQ(pivoted.rows[0].size(), 3u);
    for (std::size_t row = 0; row < 2; ++row) {
        const auto hour = static_cast<std::int64_t>(row);
        EXPECT_TRUE(close_to(pivoted.rows[row][1], finished_kurtosis(exact_moments{t.v_of_hour_and_key.at({hour, "tight"})}), true));
        EXPECT_TRUE(close_to(pivoted.rows[row][2], finished_kurtosis(exact_moments{t.v_of_hour_and_key.at({hour, "wide"})}), true));
    }
}

} // namespace YVO_FILE_ID
