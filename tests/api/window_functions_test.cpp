// Window functions through yvo_query against three nodes: three tables of
// 1 000 rows in 10 partitions each, every window function's column checked
// row for row against a plain loop over the rows the same result returned,
// and the same on a second run.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "xk_tables.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::create_xk_table;

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// One pushed table: rows in time order, some stamps repeated, over two days.
struct table_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> x;
    std::vector<std::int64_t> k;
};

table_rows make_rows(std::uint64_t seed)
{
    std::mt19937_64 random{seed};
    table_rows t;
    std::int64_t ns = 0;
    for (int i = 0; i < 1'000; ++i) {
        ns += static_cast<std::int64_t>(random() % 3) * 150'000'000'000;
        t.times.push_back({first_second + ns / 1'000'000'000, ns % 1'000'000'000});
        t.x.push_back(static_cast<std::int64_t>(random() % 1'000) - 500);
        t.k.push_back(static_cast<std::int64_t>(random() % 10));
    }
    return t;
}

// One result row as the test reads it.
struct result_row
{
    std::string table;
    yvo_timespec_t time{};
    std::int64_t x = 0;
    std::int64_t k = 0;
    // The window function's cell: a value, or nothing for NULL.
    std::optional<std::int64_t> value;
};

std::int64_t int64_cell(const yvo_point_result_t & cell)
{
    EXPECT_EQ(cell.type, yvo_query_result_int64);
    return static_cast<std::int64_t>(cell.payload[0]);
}

// "$table, $timestamp, x, k, <function>" for every row.
std::vector<result_row> run_window(connected_cluster & c, const std::string & function)
{
    const std::string text = "SELECT $table, $timestamp, x, k, " + function + " AS w FROM t1, t2, t3";
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(c.handle, text.c_str(), &result);
    EXPECT_EQ(code, yvo_e_ok) << text;
    std::vector<result_row> rows;
    if (result == nullptr) return rows;
    EXPECT_EQ(result->column_count, 5u) << text;
    if (result->error_message.length != 0)
        ADD_FAILURE() << text << ": "
                      << std::string(result->error_message.data, result->error_message.length);
    for (std::size_t r = 0; r < result->row_count && result->column_count == 5; ++r) {
        const yvo_point_result_t * cells = result->rows[r];
        result_row row;
        row.table.assign(reinterpret_cast<const char *>(cells[0].payload[0]), cells[0].payload[1]);
        EXPECT_EQ(cells[1].type, yvo_query_result_timestamp);
        row.time = {static_cast<std::int64_t>(cells[1].payload[0]),
                    static_cast<std::int64_t>(cells[1].payload[1])};
        row.x = int64_cell(cells[2]);
        row.k = int64_cell(cells[3]);
        if (cells[4].type != yvo_query_result_none) {
            const std::int64_t value = int64_cell(cells[4]);
            if (value != int64_null) row.value = value;
        }
        rows.push_back(std::move(row));
    }
    yvo_release(c.handle, result);
    return rows;
}

bool not_after(const yvo_timespec_t & a, const yvo_timespec_t & b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Per table, the positions of its rows in the result, in result order.
std::map<std::string, std::vector<std::size_t>> rows_by_table(const std::vector<result_row> & rows)
{
    std::map<std::string, std::vector<std::size_t>> out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        out[rows[r].table].push_back(r);
    return out;
}

// What a plain loop gives for row `at` of a table whose rows (in result
// order) are `rows`.
using naive_function = std::optional<std::int64_t> (*)(const std::vector<const result_row *> & rows,
                                                       std::size_t at);

std::optional<std::int64_t> running_sum(const std::vector<const result_row *> & rows, std::size_t at)
{
    std::int64_t sum = 0;
    for (const result_row * row : rows)
        if (row->k == rows[at]->k && not_after(row->time, rows[at]->time)) sum += row->x;
    return sum;
}

std::optional<std::int64_t> row_number(const std::vector<const result_row *> & rows, std::size_t at)
{
    std::int64_t number = 0;
    for (std::size_t r = 0; r <= at; ++r)
        number += rows[r]->k == rows[at]->k ? 1 : 0;
    return number;
}

// The row `offset` rows after (positive) or before (negative) in the same
// partition.
std::optional<std::int64_t> neighbour(const std::vector<const result_row *> & rows, std::size_t at,
                                      int offset)
{
    std::vector<std::size_t> partition;
    std::size_t position = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r]->k != rows[at]->k) continue;
        if (r == at) position = partition.size();
        partition.push_back(r);
    }
    const auto target = static_cast<std::ptrdiff_t>(position) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(partition.size())) return std::nullopt;
    return rows[partition[static_cast<std::size_t>(target)]]->x;
}

std::optional<std::int64_t> next_value(const std::vector<const result_row *> & rows, std::size_t at)
{
    return neighbour(rows, at, 1);
}

std::optional<std::int64_t> second_before_or_zero(const std::vector<const result_row *> & rows,
                                                  std::size_t at)
{
    return neighbour(rows, at, -2).value_or(0);
}

struct window_cluster
{
    connected_cluster c{3};
    std::map<std::string, table_rows> pushed;

    window_cluster()
    {
        for (const char * name : {"t1", "t2", "t3"}) {
            table_rows & rows = pushed[name] = make_rows(std::hash<std::string>{}(name));
            create_xk_table(c.handle, name, rows.times, rows.x, rows.k);
        }
    }

    // Every table's rows came back once each, and the window column equals
    // the plain loop row for row.
    void check(const std::string & function, naive_function naive)
    {
        const std::vector<result_row> rows = run_window(c, function);
        const auto tables = rows_by_table(rows);
        ASSERT_EQ(tables.size(), 3u) << function;
        for (const auto & [table, positions] : tables) {
            const table_rows & source = pushed.at(table);
            ASSERT_EQ(positions.size(), source.x.size()) << function << " " << table;
            std::multiset<std::pair<std::int64_t, std::int64_t>> sent, got;
            for (std::size_t r = 0; r < source.x.size(); ++r)
                sent.emplace(source.x[r], source.k[r]);
            std::vector<const result_row *> ordered;
            for (const std::size_t at : positions) {
                ordered.push_back(&rows[at]);
                got.emplace(rows[at].x, rows[at].k);
            }
            EXPECT_EQ(got, sent) << function << " " << table;
            std::size_t wrong = 0;
            for (std::size_t r = 0; r < ordered.size(); ++r) {
                const auto expected = naive(ordered, r);
                if (ordered[r]->value == expected) continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << function << " " << table << " row " << r << ": "
                                  << (ordered[r]->value ? std::to_string(*ordered[r]->value) : "NULL")
                                  << " != " << (expected ? std::to_string(*expected) : "NULL");
            }
            EXPECT_EQ(wrong, 0u) << function << " " << table;
        }
        // A second run gives the same rows in the same order.
        const std::vector<result_row> again = run_window(c, function);
        ASSERT_EQ(again.size(), rows.size()) << function;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(again[r].table, rows[r].table) << function << " row " << r;
            EXPECT_EQ(again[r].x, rows[r].x) << function << " row " << r;
            EXPECT_EQ(again[r].value, rows[r].value) << function << " row " << r;
        }
    }
};

TEST(window_functions_end_to_end, equal_a_plain_loop_on_every_run)
{
    window_cluster w;
    w.check("sum(x) OVER (PARTITION BY k RANGE($unbounded, $timestamp))", running_sum);
    w.check("row_number(x) OVER (PARTITION BY k)", row_number);
    w.check("lead(x, 1) OVER (PARTITION BY k)", next_value);
    w.check("lag(x, 2, 0) OVER (PARTITION BY k)", second_before_or_zero);
}

} // namespace YVO_FILE_ID
