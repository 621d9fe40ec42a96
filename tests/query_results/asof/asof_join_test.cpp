#include "query_results/asof/asof_join.hpp"

#include "query_results/fill/point_storage.hpp"

#include <gtest/gtest.h>

#include <vector>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace asof_join_test {

namespace YVO_FILE_ID {

using namespace point_storage;
using yvo::query::asof_timeline;
using yvo::query::asof_timestamps;
using yvo::query::identifier;
using yvo::query::join_type;
using yvo::query::timestamped_column;

asof_timestamps record_of(join_type join)
{
    asof_timestamps record;
    record.join = join;
    record.interpolation = {yvo::query::interpolation_type::constant,
                            yvo::query::interpolation_direction::none};
    record.left.tables = {yvo::make_alias("l")};
    record.left.timestamps = timeline_of({10, 20});
    record.right.tables = {yvo::make_alias("r")};
    record.right.timestamps = timeline_of({15, 25, 35});
    return record;
}

timestamped_column column_at(std::initializer_list<std::int64_t> seconds)
{
    timestamped_column column{yvo_query_result_double, yvo::aggregation_type::max};
    auto & s = std::get<storage<double>>(column.storage);
    for (const auto t : seconds)
        s.push_back({t, 0}, static_cast<double>(t));
    return column;
}

std::vector<std::int64_t> rows_of(const timestamped_column & column)
{
    std::vector<std::int64_t> out;
    for (const auto & t : std::get<storage<double>>(column.storage).timestamps)
        out.push_back(t.tv_sec);
    return out;
}

const asof_timeline query_line = timeline_of({1, 2});

TEST(asof_join, which_columns_are_aligned_and_onto_what)
{
    const struct
    {
        join_type join;
        const char * table;
        std::initializer_list<std::int64_t> rows;
        std::vector<std::int64_t> want;
    } cases[] = {
        // Outside the ASOF join types nothing happens.
        {join_type::none, "l", {1, 7}, {1, 7}},
        // LEFT and RIGHT: strict onto the joined side, unless the column is
        // of that side and already on its timeline, time for time.
        {join_type::left, "l", {10, 20}, {10, 20}},
        {join_type::left, "l", {10, 21}, {10, 20}},
        {join_type::left, "l", {10}, {10, 20}},
        // A look-back point before the timeline's first time stays for the
        // join's trim to the ranges; one after it moves the column off.
        {join_type::left, "l", {5, 10, 20}, {5, 10, 20}},
        {join_type::left, "l", {10, 15, 20}, {10, 20}},
        {join_type::left, "r", {10, 20}, {10, 20}},
        {join_type::left, "r", {5, 30}, {10, 20}},
        {join_type::left, "", {5}, {10, 20}},
        {join_type::left, "L", {10, 20, 30}, {10, 20}},
        {join_type::right, "r", {15, 25, 35}, {15, 25, 35}},
        {join_type::right, "r", {16, 25, 35}, {15, 25, 35}},
        {join_type::right, "r", {1, 15, 25, 35}, {1, 15, 25, 35}},
        {join_type::right, "l", {10}, {15, 25, 35}},
        // FULL: the other side's timeline, or the query's for others.
        {join_type::full, "l", {10, 20}, {10, 15, 20, 25, 35}},
        {join_type::full, "r", {15}, {10, 15, 20}},
        {join_type::full, "x", {3}, {1, 2, 3}},
        // Against time ranges: every column onto the right side's timeline.
        {join_type::time_ranges, "l", {10, 20}, {15, 25, 35}},
    };
    for (const auto & c : cases) {
        auto column = column_at(c.rows);
        const identifier id = *c.table ? identifier{c.table, "v"} : identifier{"v"};
        EXPECT_EQ(yvo::query::asof_join(record_of(c.join), id, query_line, column), yvo_e_ok);
        EXPECT_EQ(rows_of(column), c.want) << static_cast<int>(c.join) << " " << c.table;
    }
}

TEST(asof_join, a_left_column_already_on_the_timeline_keeps_its_aggregation)
{
    auto column = column_at({10, 20});
    EXPECT_EQ(yvo::query::asof_join(record_of(join_type::left), identifier{"l", "v"}, query_line, column),
              yvo_e_ok);
    EXPECT_EQ(column.aggregation, yvo::aggregation_type::max);

    auto moved = column_at({10, 21});
    EXPECT_EQ(yvo::query::asof_join(record_of(join_type::left), identifier{"l", "v"}, query_line, moved),
              yvo_e_ok);
    EXPECT_EQ(moved.aggregation, yvo::aggregation_type::none);
    expect_values(std::get<storage<double>>(moved.storage).values, {10.0, 10.0});
}

// The side that makes the timeline keeps its own cells, NULL included, with
// a look-back point before them as without one.
TEST(asof_join, a_left_column_keeps_its_null_cells_beside_a_look_back_point)
{
    auto column = column_at({5, 10, 20});
    std::get<storage<double>>(column.storage).values[1] = no_value;
    EXPECT_EQ(yvo::query::asof_join(record_of(join_type::left), identifier{"l", "v"}, query_line, column),
              yvo_e_ok);
    expect_values(std::get<storage<double>>(column.storage).values, {5.0, no_value, 20.0});
}

// A FULL join's column of one side values its own NULL cells from its known
// points whether the other side has rows or none: beside an empty table as
// beside one row. A column of neither side onto an empty timeline is left
// as it is.
TEST(asof_join, a_full_join_values_a_sides_null_cells_beside_an_empty_side)
{
    const struct
    {
        const char * table;
        std::initializer_list<std::int64_t> other_side;
        std::vector<std::int64_t> rows;
        std::vector<double> values;
    } cases[] = {
        {"l", {}, {10, 20, 30}, {10.0, 10.0, 30.0}},
        {"l", {25}, {10, 20, 25, 30}, {10.0, 10.0, 10.0, 30.0}},
        {"r", {}, {10, 20, 30}, {10.0, 10.0, 30.0}},
        {"r", {5}, {5, 10, 20, 30}, {no_value, 10.0, 10.0, 30.0}},
        {"x", {}, {10, 20, 30}, {10.0, no_value, 30.0}},
    };
    for (const auto & c : cases) {
        auto record = record_of(join_type::full);
        const bool left = std::string_view{c.table} == "l";
        (left ? record.right : record.left).timestamps = timeline_of(c.other_side);
        auto column = column_at({10, 20, 30});
        std::get<storage<double>>(column.storage).values[1] = no_value;
        EXPECT_EQ(yvo::query::asof_join(record, identifier{c.table, "v"}, asof_timeline{}, column), yvo_e_ok);
        EXPECT_EQ(rows_of(column), c.rows) << c.table << " beside " << c.other_side.size() << " rows";
        expect_values(std::get<storage<double>>(column.storage).values, c.values);
    }
}

TEST(asof_join, the_same_tables_on_both_sides_leave_every_column_alone)
{
    for (const auto join : {join_type::left, join_type::right, join_type::full, join_type::time_ranges}) {
        auto record = record_of(join);
        record.right.tables = record.left.tables;
        auto column = column_at({3});
        EXPECT_EQ(yvo::query::asof_join(record, identifier{"l", "v"}, query_line, column), yvo_e_ok);
        EXPECT_EQ(rows_of(column), (std::vector<std::int64_t>{3}));

        record.left.tables.clear();
        record.right.tables.clear();
        EXPECT_EQ(yvo::query::asof_join(record, identifier{"l", "v"}, query_line, column), yvo_e_ok);
        EXPECT_EQ(rows_of(column), (std::vector<std::int64_t>{3}));
    }
}

} // namespace YVO_FILE_ID

} // namespace asof_join_test
