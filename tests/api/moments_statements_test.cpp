// Variances, deviations, skewness and kurtosis through yvo_query against
// three nodes. Nodes send a count and the raw power sums of the values; where
// the mean is large against the spread those sums cannot hold the answer,
// and the client reads the rows instead. Every answer is held to 1e-9 of the
// value worked out here in two passes over the same doubles, in long double.

#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "support/close_values.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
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
                          : cell.type == yvo_query_result_int64
                              ? static_cast<double>(static_cast<std::int64_t>(cell.payload[0]))
                          : cell.type == yvo_query_result_count ? static_cast<double>(cell.payload[0])
                                                                : std::nan(""));
        }
        out.rows.push_back(std::move(row));
    }
    if (result->error_message.data != nullptr)
        out.message.assign(result->error_message.data, result->error_message.length);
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

// What the finish gives for the statistics of `values`, from the two-pass
// moments in long double, with the finish's own cut-offs: no skewness (NaN)
// once the variance to the power 1.5 is at most 1e-9, a kurtosis of -3 once
// its square is.
enum class statistic
{
    sample_variance,
    sample_stddev,
    population_variance,
    population_stddev,
    skewness,
    kurtosis
};

double answer(const std::vector<double> & values, statistic kind)
{
    const close_values::two_pass m{values};
    const long double v = m.population_variance;
    switch (kind) {
    case statistic::sample_variance:
        return static_cast<double>(m.sample_variance);
    case statistic::sample_stddev:
        return static_cast<double>(std::sqrt(m.sample_variance));
    case statistic::population_variance:
        return static_cast<double>(v);
    case statistic::population_stddev:
        return static_cast<double>(std::sqrt(v));
    case statistic::skewness:
        return std::pow(v, 1.5L) > 1e-9L ? static_cast<double>(m.skewness) : std::nan("");
    case statistic::kurtosis:
        return v * v > 1e-9L ? static_cast<double>(m.kurtosis) : -3;
    }
    return std::nan("");
}

// Within 1e-9 of the value; a skewness or kurtosis below 1 in size within
// 1e-9. NaN for NaN.
::testing::AssertionResult close_to(double got, const std::vector<double> & values, statistic kind)
{
    const double expected = answer(values, kind);
    const bool standardized = kind == statistic::skewness || kind == statistic::kurtosis;
    const double scale = standardized ? std::max(1.0, std::fabs(expected)) : std::fabs(expected);
    if ((std::isnan(got) && std::isnan(expected)) || std::fabs(got - expected) <= 1e-9 * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fmt::format("{:.17g} where the answer is {:.17g}", got, expected);
}

// The cells of `row` from `first` on, one statistic of `values` each.
::testing::AssertionResult row_holds(const std::vector<double> & row, std::size_t first,
                                     const std::vector<double> & values,
                                     std::initializer_list<statistic> kinds)
{
    if (row.size() < first + kinds.size()) return ::testing::AssertionFailure() << row.size() << " cells";
    std::size_t column = first;
    for (const statistic kind : kinds) {
        if (auto checked = close_to(row[column], values, kind); !checked)
            return checked << " (cell " << column << ")";
        ++column;
    }
    return ::testing::AssertionSuccess();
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
                rows += fmt::format("{}(2024-01-01T{:02}:{:02}:00, {:.17g})", i == 0 ? "" : ", ", i / 60,
                                    i % 60, into->back());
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
            rows += fmt::format("{}(2024-01-01T{:02}:{:02}:{:02}, '{}', {:.17g}, {:.17g})",
                                i == 0 ? "" : ", ", hour, (i % 120) / 2, (i % 2) * 30, k, v, w);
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
    const struct
    {
        const char * text;
        const std::vector<double> * values;
        statistic kind;
    } cases[] = {
        {"SELECT sample_variance(y) FROM near", &t.near, statistic::sample_variance},
        {"SELECT sample_stddev(y) FROM near", &t.near, statistic::sample_stddev},
        {"SELECT population_variance(y) FROM near", &t.near, statistic::population_variance},
        {"SELECT population_stddev(y) FROM near", &t.near, statistic::population_stddev},
        {"SELECT sample_variance(p) FROM prices", &t.prices, statistic::sample_variance},
        {"SELECT skewness(p) FROM prices", &t.prices, statistic::skewness},
        {"SELECT kurtosis(p) FROM prices", &t.prices, statistic::kurtosis},
    };
    for (const auto & item : cases) {
        const std::size_t before = row_reads(t.c);
        const numbers answer = run_numbers_ok(t.c, item.text);
        ASSERT_EQ(answer.rows.size(), 1u) << item.text;
        EXPECT_TRUE(row_holds(answer.rows[0], 0, *item.values, {item.kind})) << item.text;
        EXPECT_GT(row_reads(t.c), before) << item.text;
    }
}

// Values whose mean is small against their spread keep every digit in the
// power sums: the nodes' sums are the answer, no row is read.
TEST(moments_statement, well_conditioned_moments_come_from_the_power_sums_alone)
{
    moment_tables t;
    using enum statistic;
    const std::size_t before = row_reads(t.c);
    const numbers answer = run_numbers_ok(t.c, "SELECT sample_variance(v), population_stddev(v), "
                                               "skewness(v), kurtosis(v) FROM mixed WHERE k = 'wide'");
    ASSERT_EQ(answer.rows.size(), 1u);
    EXPECT_TRUE(row_holds(answer.rows[0], 0, t.v_of.at("wide"),
                          {sample_variance, population_stddev, skewness, kurtosis}));
    const numbers hour = run_numbers_ok(
        t.c, "SELECT $timestamp, kurtosis(w) FROM mixed IN RANGE(2024-01-01T00:00:00, +1h) GROUP BY 1h");
    ASSERT_EQ(hour.rows.size(), 1u);
    EXPECT_TRUE(row_holds(hour.rows[0], 1, t.w_of.at(0), {kurtosis}));
    EXPECT_EQ(row_reads(t.c), before);
}

// One group or bucket whose sums cannot hold its answer beside others that
// can: every group gets its own value from the rows, by key, by bucket, by
// both, over two tables in one FROM, and under a HAVING that reads the
// statistic (which nodes must not decide from their sums).
TEST(moments_statement, one_ill_conditioned_group_among_groups_and_buckets_is_read_from_the_rows)
{
    moment_tables t;
    using enum statistic;
    const numbers keys = run_numbers_ok(
        t.c, "SELECT k, sample_variance(v), skewness(v), kurtosis(v) FROM mixed GROUP BY k ORDER BY k");
    ASSERT_EQ(keys.rows.size(), 2u);
    EXPECT_TRUE(row_holds(keys.rows[0], 1, t.v_of.at("tight"), {sample_variance, skewness, kurtosis}));
    EXPECT_TRUE(row_holds(keys.rows[1], 1, t.v_of.at("wide"), {sample_variance, skewness, kurtosis}));

    const numbers buckets = run_numbers_ok(
        t.c, "SELECT $timestamp, population_stddev(w), skewness(w), kurtosis(w) FROM mixed GROUP BY 1h");
    ASSERT_EQ(buckets.rows.size(), 2u);
    EXPECT_TRUE(row_holds(buckets.rows[0], 1, t.w_of.at(0), {population_stddev, skewness, kurtosis}));
    EXPECT_TRUE(row_holds(buckets.rows[1], 1, t.w_of.at(1), {population_stddev, skewness, kurtosis}));

    const numbers both = run_numbers_ok(t.c, "SELECT $timestamp, k, sample_variance(v), kurtosis(v) FROM "
                                             "mixed GROUP BY 1h, k ORDER BY $timestamp, k");
    ASSERT_EQ(both.rows.size(), 4u);
    std::size_t row = 0;
    for (const auto & [group, values] : t.v_of_hour_and_key)
        EXPECT_TRUE(row_holds(both.rows[row++], 2, values, {sample_variance, kurtosis}))
            << group.first << group.second;

    const numbers tables =
        run_numbers_ok(t.c, "SELECT sample_stddev(p), skewness(p), kurtosis(p) FROM prices, other_prices");
    ASSERT_EQ(tables.rows.size(), 1u);
    EXPECT_TRUE(row_holds(tables.rows[0], 0, concatenated(t.prices, t.other_prices),
                          {sample_stddev, skewness, kurtosis}));

    // The kurtosis of "tight" is above -1 and that of "wide" below it.
    ASSERT_GT(answer(t.v_of.at("tight"), kurtosis), -1);
    ASSERT_LT(answer(t.v_of.at("wide"), kurtosis), -1);
    const numbers kept =
        run_numbers_ok(t.c, "SELECT k, kurtosis(v) FROM mixed GROUP BY k HAVING kurtosis(v) > -1");
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_TRUE(row_holds(kept.rows[0], 1, t.v_of.at("tight"), {kurtosis}));
    const numbers kept_buckets = run_numbers_ok(
        t.c,
        "SELECT $timestamp, sample_variance(w) FROM mixed GROUP BY 1h HAVING sample_variance(w) < 1 LIMIT 5");
    ASSERT_EQ(kept_buckets.rows.size(), 1u);
    EXPECT_TRUE(row_holds(kept_buckets.rows[0], 1, t.w_of.at(1), {sample_variance}));
}

// A sub-select aggregates its own range per row of the statement: its
// moments come from the rows where the power sums lose them, one read for
// the ranges of every row, overlapping or not.
TEST(moments_statement, sub_selects_read_the_rows_of_ranges_whose_sums_lose_their_moments)
{
    moment_tables t;
    const numbers fixed =
        run_numbers_ok(t.c, "SELECT p, (SELECT sample_variance(y) FROM near IN RANGE(2024-01-01, +1d)) FROM "
                            "prices IN RANGE(2024-01-01, +2min)");
    ASSERT_EQ(fixed.rows.size(), 2u);
    for (const auto & row : fixed.rows)
        EXPECT_TRUE(row_holds(row, 1, t.near, {statistic::sample_variance}));

    // Row i of `near` is at second i: its hour of prices starts at the
    // minute after, but for the first.
    const numbers per_row = run_numbers_ok(
        t.c, "SELECT y, (SELECT kurtosis(p) FROM prices IN RANGE(near.$timestamp, +1h)) FROM near");
    ASSERT_EQ(per_row.rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto first = t.prices.begin() + (i == 0 ? 0 : 1);
        EXPECT_TRUE(
            row_holds(per_row.rows[i], 1, std::vector<double>(first, first + 60), {statistic::kurtosis}))
            << i;
    }
}

// PIVOT already folds the rows on the client.
TEST(moments_statement, pivots_fold_the_rows_as_before)
{
    moment_tables t;
    const numbers pivoted =
        run_numbers_ok(t.c, "SELECT $timestamp, k, kurtosis(v) FROM mixed GROUP BY 1h PIVOT ON k");
    ASSERT_EQ(pivoted.rows.size(), 2u);
    for (std::int64_t hour = 0; hour < 2; ++hour) {
        const auto & row = pivoted.rows[static_cast<std::size_t>(hour)];
        EXPECT_TRUE(row_holds(row, 1, t.v_of_hour_and_key.at({hour, "tight"}), {statistic::kurtosis}))
            << hour;
        EXPECT_TRUE(row_holds(row, 2, t.v_of_hour_and_key.at({hour, "wide"}), {statistic::kurtosis})) << hour;
    }
}

} // namespace YVO_FILE_ID
