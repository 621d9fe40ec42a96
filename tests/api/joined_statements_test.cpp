// ASOF JOIN, PIVOT and LOOKUP through yvo_query against three nodes: three
// tables of rows over several hourly shards, every cell of the result checked
// against the value a plain loop over the pushed arrays gives.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "xk_tables.hpp"

#include "serialization/protocol/entry_messages.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::create_xk_table;

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// The rows of one table, in time order. No two rows of any table share a
// time, so that every expected value has one answer.
struct table_rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> x;
    std::vector<std::int64_t> k;
};

// Table `slot` (0 to 2) takes the times 90 s × (3 j + slot) for a random
// subset of j, over about three hours.
table_rows make_rows(int slot)
{
    std::mt19937_64 random{static_cast<std::uint64_t>(17 + slot)};
    table_rows t;
    for (std::int64_t j = 0; j < 40; ++j) {
        if (random() % 4 == 0) continue;
        t.times.push_back({first_second + 90 * (3 * j + slot), 0});
        t.x.push_back(static_cast<std::int64_t>(random() % 1'000) - 500);
        t.k.push_back(static_cast<std::int64_t>(random() % 3));
    }
    return t;
}

std::int64_t seconds_of(const yvo_timespec_t & t)
{
    return t.tv_sec;
}

// The ASOF value of `rows` at `second`: the last row at or before it, none
// before the first row (constant interpolation, carried forward). Rows
// before `from` are outside the statement's range and not read.
std::optional<std::int64_t> as_of(const table_rows & rows, std::int64_t second, std::int64_t from = 0)
{
    std::optional<std::int64_t> value;
    for (std::size_t r = 0; r < rows.times.size() && seconds_of(rows.times[r]) <= second; ++r)
        if (seconds_of(rows.times[r]) >= from) value = rows.x[r];
    return value;
}

// One result cell: int64, string or timestamp (as its seconds), or none.
struct cell
{
    std::optional<std::int64_t> number;
    std::optional<std::string> text;

    friend bool operator==(const cell &, const cell &) = default;
};

std::ostream & operator<<(std::ostream & out, const cell & c)
{
    if (c.number) return out << *c.number;
    if (c.text) return out << "'" << *c.text << "'";
    return out << "NULL";
}

cell read_cell(const yvo_point_result_t & point)
{
    switch (point.type) {
    case yvo_query_result_int64:
    case yvo_query_result_count:
        return {static_cast<std::int64_t>(point.payload[0]), {}};
    case yvo_query_result_timestamp:
        EXPECT_EQ(point.payload[1], 0u);
        return {static_cast<std::int64_t>(point.payload[0]), {}};
    case yvo_query_result_string:
    case yvo_query_result_blob:
        return {{},
                std::string{reinterpret_cast<const char *>(point.payload[0]),
                            static_cast<std::size_t>(point.payload[1])}};
    default:
        EXPECT_EQ(point.type, yvo_query_result_none);
        return {};
    }
}

cell int_cell(std::optional<std::int64_t> value)
{
    return {value, {}};
}

struct result_table
{
    std::vector<std::string> names;
    std::vector<std::vector<cell>> rows;
};

result_table run(connected_cluster & c, const std::string & text)
{
    result_table out;
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(c.handle, text.c_str(), &result), yvo_e_ok) << text;
    if (result == nullptr) return out;
    EXPECT_EQ(result->error_message.length, 0u) << text << ": " << result->error_message.data;
    for (std::size_t k = 0; k < result->column_count; ++k)
        out.names.emplace_back(result->column_names[k].data, result->column_names[k].length);
    for (std::size_t r = 0; r < result->row_count; ++r) {
        auto & row = out.rows.emplace_back();
        for (std::size_t k = 0; k < result->column_count; ++k)
            row.push_back(read_cell(result->rows[r][k]));
    }
    yvo_release(c.handle, result);
    return out;
}

struct joined_cluster
{
    connected_cluster c{3};
    std::map<std::string, table_rows> pushed;

    joined_cluster()
    {
        int slot = 0;
        for (const char * name : {"t1", "t2", "t3"}) {
            table_rows & rows = pushed[name] = make_rows(slot++);
            create_xk_table(c.handle, name, rows.times, rows.x, rows.k);
        }
    }

    // The sorted times of the given tables together, from `from` on.
    std::vector<std::int64_t> timeline(std::initializer_list<const char *> tables,
                                       std::int64_t from = 0) const
    {
        std::vector<std::int64_t> out;
        for (const char * table : tables)
            for (const auto & t : pushed.at(table).times)
                if (seconds_of(t) >= from) out.push_back(seconds_of(t));
        std::ranges::sort(out);
        return out;
    }

    // "$timestamp, <table>.x, ..." of a join: one row per timeline point,
    // each table's column its ASOF value there.
    void check_join(const std::string & text, const std::vector<std::string> & tables,
                    const std::vector<std::int64_t> & expected_times, std::int64_t from = 0)
    {
        const result_table got = run(c, text);
        std::vector<std::string> names{"$timestamp"};
        for (const auto & table : tables)
            names.push_back(table + ".x");
        ASSERT_EQ(got.names, names) << text;
        ASSERT_EQ(got.rows.size(), expected_times.size()) << text;
        for (std::size_t r = 0; r < got.rows.size(); ++r) {
            const std::int64_t second = expected_times[r];
            std::vector<cell> expected{int_cell(second)};
            for (const auto & table : tables)
                expected.push_back(int_cell(as_of(pushed.at(table), second, from)));
            ASSERT_EQ(got.rows[r], expected) << text << ", row " << r;
        }
    }
};

TEST(asof_join_statement, left_right_and_full_joins_align_every_column)
{
    joined_cluster j;
    j.check_join("SELECT $timestamp, t1.x, t2.x, t3.x FROM t1 LEFT ASOF JOIN t2, t3", {"t1", "t2", "t3"},
                 j.timeline({"t1"}));
    j.check_join("SELECT $timestamp, t1.x, t2.x, t3.x FROM t1, t3 RIGHT ASOF JOIN t2", {"t1", "t2", "t3"},
                 j.timeline({"t2"}));
    j.check_join("SELECT $timestamp, t1.x, t3.x FROM t1 FULL ASOF JOIN t3", {"t1", "t3"},
                 j.timeline({"t1", "t3"}));
    // A second run gives the same rows.
    j.check_join("SELECT $timestamp, t1.x, t2.x, t3.x FROM t1 LEFT ASOF JOIN t2, t3", {"t1", "t2", "t3"},
                 j.timeline({"t1"}));
}

TEST(asof_join_statement, a_time_range_bounds_the_timeline_and_the_rows_read)
{
    joined_cluster j;
    const std::int64_t from = first_second + 3'600;
    j.check_join("SELECT $timestamp, t1.x, t2.x, t3.x FROM t1, t3 RIGHT ASOF JOIN t2 IN "
                 "RANGE(2024-01-01T01:00:00, +1d)",
                 {"t1", "t2", "t3"}, j.timeline({"t2"}, from), from);
}

TEST(asof_join_statement, a_join_against_a_time_range_takes_its_steps_as_timeline)
{
    joined_cluster j;
    const std::string text =
        "SELECT $timestamp, x FROM t1 ASOF JOIN RANGE(2024-01-01, 2024-01-01T03:00:00, 10min)";
    const result_table got = run(j.c, text);
    ASSERT_EQ(got.rows.size(), 18u) << text;
    for (std::size_t r = 0; r < got.rows.size(); ++r) {
        const std::int64_t second = first_second + 600 * static_cast<std::int64_t>(r);
        const std::vector<cell> expected{int_cell(second), int_cell(as_of(j.pushed.at("t1"), second))};
        ASSERT_EQ(got.rows[r], expected) << text << ", row " << r;
    }
}

TEST(pivot_statement, every_pivot_value_becomes_a_column_over_all_rows)
{
    joined_cluster j;
    const std::string text = "SELECT $timestamp, k, x FROM t1, t2, t3 PIVOT ON k";
    const result_table got = run(j.c, text);
    ASSERT_EQ(got.names, (std::vector<std::string>{"$timestamp", "0.x", "1.x", "2.x"})) << text;
    // Every row of every table once, by time, its x under its own k.
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> by_time;
    for (const auto & [name, rows] : j.pushed)
        for (std::size_t r = 0; r < rows.times.size(); ++r)
            by_time[seconds_of(rows.times[r])] = {rows.k[r], rows.x[r]};
    ASSERT_EQ(got.rows.size(), by_time.size()) << text;
    std::size_t r = 0;
    for (const auto & [second, row] : by_time) {
        std::vector<cell> expected{int_cell(second), {}, {}, {}};
        expected[1 + static_cast<std::size_t>(row.first)] = int_cell(row.second);
        ASSERT_EQ(got.rows[r], expected) << text << ", row " << r;
        ++r;
    }
}

TEST(lookup_statement, keys_fetch_their_entries_and_missing_entries_give_null)
{
    joined_cluster j;
    // Entries for the keys 0 and 1; none for 2.
    const std::map<std::int64_t, std::int64_t> entries{{0, 4'000}, {1, -17}};
    for (const auto & [key, value] : entries)
        ASSERT_EQ(yvo_int_put(j.c.handle, std::to_string(key).c_str(), value, yvo_never_expires), yvo_e_ok);
    const std::string text = "SELECT $timestamp, $table, x, lookup(k, INT64), lookup(k) FROM t1, t2, t3";
    const result_table got = run(j.c, text);
    ASSERT_EQ(got.names.size(), 5u) << text;
    std::size_t rows = 0;
    for (const auto & [name, pushed] : j.pushed)
        rows += pushed.times.size();
    ASSERT_EQ(got.rows.size(), rows) << text;
    std::map<std::pair<std::string, std::int64_t>, std::size_t> row_of;
    for (const auto & [name, pushed] : j.pushed)
        for (std::size_t r = 0; r < pushed.times.size(); ++r)
            row_of[{name, seconds_of(pushed.times[r])}] = r;
    for (const auto & row : got.rows) {
        ASSERT_TRUE(row[1].text) << text;
        const auto found = row_of.find({*row[1].text, row[0].number.value_or(-1)});
        ASSERT_NE(found, row_of.end()) << text;
        const table_rows & source = j.pushed.at(*row[1].text);
        const std::int64_t key = source.k[found->second];
        EXPECT_EQ(row[2], int_cell(source.x[found->second]));
        const auto entry = entries.find(key);
        if (entry == entries.end()) {
            EXPECT_EQ(row[3], cell{}) << "key " << key;
            EXPECT_EQ(row[4], cell{}) << "key " << key;
        } else {
            EXPECT_EQ(row[3], int_cell(entry->second)) << "key " << key;
            EXPECT_EQ(row[4], (cell{{}, std::to_string(entry->second)})) << "key " << key;
        }
    }
}

// Every node answers the LOOKUP's entry reads after the handle's time-out:
// the statement fails with the time-out and hands out no rows.
TEST(lookup_statement, nodes_past_the_time_out_fail_the_statement)
{
    joined_cluster j;
    for (const std::int64_t key : {0, 1, 2})
        ASSERT_EQ(yvo_int_put(j.c.handle, std::to_string(key).c_str(), key, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_timeout(j.c.handle, 1000), yvo_e_ok);
    j.c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & node : f.nodes)
            node.reply = {yvo::test_node::fault::delay, 1, std::chrono::milliseconds{2500},
                          yvo::protocol::common::get::number};
    });
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(j.c.handle, "SELECT x, lookup(k, INT64) FROM t1", &result);
    EXPECT_EQ(code, yvo_e_timeout) << std::hex << code;
    if (result != nullptr) {
        EXPECT_EQ(result->row_count, 0u);
        yvo_release(j.c.handle, result);
    }
}

} // namespace YVO_FILE_ID
