#include "query/finalize/pivot_stage.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/pivot_collection.hpp"
#include "query/finalize/pivot_output.hpp"
#include "query/finalize/pivot_removal.hpp"
#include "query/prepare/set_pivot.hpp"
#include "util/erase_at_indices.hpp"

#include "../support/prepared_select.hpp"
#include "../support/result_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using namespace yvo::query::test_support;
using yvo::kernel::column_type;
template <typename T> using storage = yvo::detail::result_column_storage<T>;
using column_ptr = std::shared_ptr<timestamped_column>;

yvo::timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    return {seconds, nanoseconds};
}

template <typename T>
column_ptr points(yvo_query_result_value_type_t kind, std::vector<std::pair<yvo::timespec, T>> rows)
{
    auto column = std::make_shared<timestamped_column>(kind);
    auto & s = std::get<storage<T>>(column->storage);
    for (auto & [t, v] : rows)
        s.push_back(t, std::move(v));
    return column;
}

native_function key_of(const std::string & table, const std::string & column)
{
    return {yvo::aggregation_type::none, identifier{table, column}};
}

// A statement as preparation leaves it, with the result columns of its
// tables put in by hand.
struct statement
{
    prerequest prepared;
    intermediate_results results;
    std::string pivot_column;
    // The layouts output() made, by name.
    mutable std::map<std::string, timestamped_column> laid_out;

    statement(const std::string & text, const std::vector<std::string> & tables,
              const std::vector<column_spec> & columns)
    {
        for (const auto & table : tables)
            add_table(prepared, table, columns);
        const auto select = parse_select(text);
        take_select_list(select, prepared);
        for (const auto & item : prepared.client_functions)
            prepared.names.push_back(item.alias.empty() ? item.text : item.alias);
        EXPECT_EQ(set_pivot(select, prepared).execute(), yvo_e_ok);
        results.initialize(prepared);
        pivot_column = std::get<identifier>(prepared.pivot->expression.base()).name;
    }

    void order_by(const std::vector<std::string> & names)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::uint64_t position = 0;
            while (prepared.names[position] != names[i])
                ++position;
            prepared.order_by.push_back(order_stmt{position, false});
            prepared.pivot_order.emplace(names[i], std::pair{std::uint64_t{i}, ast::sort_order::asc});
        }
    }

    void put(const std::string & table, const std::string & column, column_ptr values)
    {
        results.native_columns[key_of(table, column)] = std::move(values);
    }

    // Evaluates the pivot column as the executor does: one column per table
    // that has it.
    yvo_error_t pivot(std::size_t cell_limit = pivoting::pivot_cell_limit)
    {
        return apply_pivot(
            results,
            [this](const expression &) -> expression_outcome {
                std::vector<table_column_result> columns;
                for (const auto & [table, info] : prepared.tables)
                    if (const auto found = results.native_columns.find(key_of(table.name, pivot_column));
                        found != results.native_columns.end())
                        columns.push_back({table, found->second});
                return columns;
            },
            cell_limit);
    }

    // The column as the stage stored it: its own rows, when it stands for
    // its layout.
    const timestamped_column & stored(const std::string & name) const
    {
        const native_function key{yvo::aggregation_type::none,
                                  identifier{reserved::table::multitables.name, name}};
        const auto found = results.native_columns.find(key);
        if (found == results.native_columns.end()) throw std::out_of_range{name};
        return *found->second;
    }

    // The column's rows on the common timeline, as its readers see them.
    const timestamped_column & output(const std::string & name) const
    {
        const timestamped_column & column = stored(name);
        const timeline * layout = results.sparse_pivoted.timeline_of(column);
        if (layout == nullptr) return column;
        return laid_out.insert_or_assign(name, laid_out_copy(column, *layout)).first->second;
    }

    std::vector<std::string> output_names() const
    {
        std::vector<std::string> names;
        for (const auto & [key, column] : results.native_columns) {
            EXPECT_EQ(key.column.qualifier, "$multitables");
            names.push_back(key.column.name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> names() const { return {prepared.names.begin(), prepared.names.end()}; }
};

const std::vector<column_spec> k_price_qty{
    {"k", column_type::int64}, {"price", column_type::double_}, {"qty", column_type::int64}};

TEST(pivot, int64_values_become_columns_on_one_timeline)
{
    statement s{"SELECT k, price, qty FROM t PIVOT ON k", {"t"}, k_price_qty};
    s.put("t", "k",
          points<std::int64_t>(
              2, {{at(1), -1}, {at(2), -1}, {at(2), 7}, {at(3), 7}, {at(4), yvo::query::null_int64}}));
    s.put("t", "price",
          points<double>(0, {{at(1), 1.0}, {at(2), 2.0}, {at(2), 3.0}, {at(3), 4.0}, {at(4), 5.0}}));
    s.put("t", "qty",
          points<std::int64_t>(2, {{at(1), 10}, {at(2), 20}, {at(2), 30}, {at(3), 40}, {at(4), 50}}));
    ASSERT_EQ(s.pivot(), yvo_e_ok);

    // The null pivot value of the last row makes no column.
    EXPECT_EQ(s.output_names(), (std::vector<std::string>{"-1.price", "-1.qty", "7.price", "7.qty"}));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"-1.price", "-1.qty", "7.price", "7.qty"}));
    const auto & minus = std::get<storage<double>>(s.output("-1.price").storage);
    const auto & seven = std::get<storage<double>>(s.output("7.price").storage);
    EXPECT_EQ(minus.timestamps, (storage<double>::timestamps_type{at(1), at(2), at(3)}));
    EXPECT_EQ(seven.timestamps, minus.timestamps);
    EXPECT_EQ(minus.values[0], 1.0);
    EXPECT_EQ(minus.values[1], 2.0);
    EXPECT_TRUE(std::isnan(minus.values[2]));
    EXPECT_TRUE(std::isnan(seven.values[0]));
    EXPECT_EQ(seven.values[1], 3.0);
    EXPECT_EQ(std::get<storage<std::int64_t>>(s.output("7.qty").storage).values[2], 40);
    // Stored, each holds its value's rows alone and stands for that layout.
    EXPECT_EQ(s.stored("-1.price").size(), 2u);
    EXPECT_EQ(s.stored("7.qty").size(), 2u);
    EXPECT_EQ(s.results.sparse_pivoted.size(), 4u);

    // The new items read their own columns, unqualified.
    const auto & items = s.prepared.client_functions;
    ASSERT_EQ(items.size(), 4u);
    const auto & first = std::get<identifier>(items.front().expression.base());
    EXPECT_EQ(first.name, "-1.price");
    EXPECT_TRUE(first.qualifier.empty());
    EXPECT_EQ(items.back().column_index, 3u);
}

TEST(pivot, values_order_and_name_by_their_kind)
{
    struct case_
    {
        const char * name;
        std::function<column_ptr()> pivot;
        std::vector<std::string> expected;
    };
    const std::vector<case_> cases{
        {"strings",
         [] {
             return string_column({"b", "a", "ab", ""});
         },
         {"a.price", "ab.price", "b.price"}},
        {"doubles",
         [] {
             return points<double>(0, {{at(0), 2.5}, {at(1), -1.0}, {at(2), 10.0}, {at(3), std::nan("")}});
         },
         {"-1.price", "10.price", "2.5.price"}},
        {"timestamps",
         [] {
             return points<yvo::timespec>(3, {{at(0), at(1, 5)},
                                              {at(1), at(1, 500'000'000)},
                                              {at(2), at(1, 5)},
                                              {at(3), yvo::timespec::null()}});
         },
         {"1.5.price", "1.500000000.price"}},
    };
    for (const auto & c : cases) {
        statement s{"SELECT k, price FROM t PIVOT ON k", {"t"}, k_price_qty};
        s.put("t", "k", c.pivot());
        s.put("t", "price", column_of<double>(0, {1, 2, 3, 4}));
        ASSERT_EQ(s.pivot(), yvo_e_ok) << c.name;
        EXPECT_EQ(s.output_names(), c.expected) << c.name;
    }

    // The select items come in value order.
    statement s{"SELECT k, price FROM t PIVOT ON k", {"t"}, k_price_qty};
    s.put("t", "k", points<double>(0, {{at(0), 2.5}, {at(1), -1.0}, {at(2), 10.0}}));
    s.put("t", "price", column_of<double>(0, {1, 2, 3}));
    ASSERT_EQ(s.pivot(), yvo_e_ok);
    EXPECT_EQ(s.names(), (std::vector<std::string>{"-1.price", "2.5.price", "10.price"}));
}

TEST(pivot, pivoted_order_by_items_take_the_place_of_the_erased_one)
{
    statement s{"SELECT 1 AS A, k, price, 2 AS B FROM t PIVOT ON k", {"t"}, k_price_qty};
    s.order_by({"A", "price", "B"});
    s.put("t", "k", column_of<std::int64_t>(2, {1, 2}));
    s.put("t", "price", column_of<double>(0, {5, 6}));
    ASSERT_EQ(s.pivot(), yvo_e_ok);
    EXPECT_EQ(s.names(), (std::vector<std::string>{"A", "B", "1.price", "2.price"}));
    // A stays at 0 and B moved from 3 to 1 with its item: rows never sort by
    // the wrong column.
    EXPECT_EQ(s.prepared.order_by, (std::vector<order_stmt>{{0, false}, {2, false}, {3, false}, {1, false}}));
    EXPECT_EQ(s.results.order_columns, (scalable_vector<std::uint64_t>{1, 2, 1}));
}

TEST(pivot, a_table_of_another_size_is_left_out)
{
    statement s{"SELECT k, price FROM t, u PIVOT ON k", {"t", "u"}, k_price_qty};
    s.put("t", "k", column_of<std::int64_t>(2, {1, 2}));
    s.put("t", "price", column_of<double>(0, {5, 6}));
    s.put("u", "k", column_of<std::int64_t>(2, {1, 1, 1, 2}));
    s.put("u", "price", column_of<double>(0, {7, 8, 9}));
    ASSERT_EQ(s.pivot(), yvo_e_ok);
    EXPECT_EQ(s.results.errors.messages,
              (std::vector<std::string>{"Unsupported PIVOT operation due to columns of different sizes"}));
    EXPECT_EQ(s.output_names(), (std::vector<std::string>{"1.price", "2.price"}));
    EXPECT_EQ(std::get<storage<double>>(s.output("1.price").storage).values.front(), 5.0);
}

// Grouped by a key, the key stays one column of its own and every value's
// rows keep their keys, row for row beside its other columns: a table
// without a column (u has no qty) gives NULLs at its rows.
TEST(pivot, grouped_by_a_key_each_value_keeps_its_rows_and_their_keys)
{
    const std::vector<column_spec> g_k_price_qty{{"g", column_type::int64},
                                                 {"k", column_type::int64},
                                                 {"price", column_type::double_},
                                                 {"qty", column_type::int64}};
    statement s{
        "SELECT g, k, sum(price), max(qty) FROM t, u GROUP BY g PIVOT ON k", {"t", "u"}, g_k_price_qty};
    s.results.client_grouping = true;
    s.results.group_by.columns["t"] = {{0, "g"}};
    s.results.group_by.columns["u"] = {{0, "g"}};
    s.put("t", "g", points<std::int64_t>(2, {{at(1), 1}, {at(2), 1}, {at(3), 2}}));
    s.put("t", "k", points<std::int64_t>(2, {{at(1), 7}, {at(2), 8}, {at(3), 7}}));
    s.put("t", "price", points<double>(0, {{at(1), 1.0}, {at(2), 2.0}, {at(3), 3.0}}));
    s.put("t", "qty", points<std::int64_t>(2, {{at(1), 10}, {at(2), 20}, {at(3), 30}}));
    s.put("u", "g", points<std::int64_t>(2, {{at(2), 2}, {at(4), 1}}));
    s.put("u", "k", points<std::int64_t>(2, {{at(2), 7}, {at(4), 7}}));
    s.put("u", "price", points<double>(0, {{at(2), 4.0}, {at(4), 5.0}}));
    ASSERT_EQ(s.pivot(), yvo_e_ok);

    EXPECT_EQ(s.names(),
              (std::vector<std::string>{"g", "sum(7.price)", "max(7.qty)", "sum(8.price)", "max(8.qty)"}));
    EXPECT_TRUE(s.results.sparse_pivoted.empty());
    const auto values_of = [&](const std::string & name) {
        return std::get<storage<std::int64_t>>(s.output(name).storage).values;
    };
    const auto & prices = std::get<storage<double>>(s.output("7.price").storage);
    EXPECT_EQ(prices.timestamps, (storage<double>::timestamps_type{at(1), at(2), at(3), at(4)}));
    EXPECT_EQ(prices.values, (storage<double>::values_type{1.0, 4.0, 3.0, 5.0}));
    EXPECT_EQ(values_of("7.g"), (storage<std::int64_t>::values_type{1, 2, 2, 1}));
    EXPECT_EQ(values_of("7.qty"), (storage<std::int64_t>::values_type{10, null_int64, 30, null_int64}));
    EXPECT_EQ(values_of("8.g"), (storage<std::int64_t>::values_type{1}));

    ASSERT_EQ(s.results.pivoted_groupings.size(), 2u);
    const pivoted_value_grouping & seven = s.results.pivoted_groupings.front();
    EXPECT_EQ(seven.positions, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_EQ(seven.keys.size(), 1u);
    EXPECT_EQ(seven.keys.front().column.column.name, "7.g");
    EXPECT_EQ(seven.keys.front().shown_as.column.name, "g");
    EXPECT_EQ(seven.keys.front().shown_at, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(s.results.pivoted_groupings.back().positions, (std::vector<std::uint64_t>{3, 4}));
}

TEST(pivot, two_columns_of_one_name_fail_the_statement)
{
    // "a\0" and "a" both name "a.price".
    statement s{"SELECT k, price FROM t PIVOT ON k", {"t"}, k_price_qty};
    auto pivot = std::make_shared<timestamped_column>(yvo_query_result_string);
    auto & values = std::get<storage<yvo::shared_buffer>>(pivot->storage);
    values.push_back(at(0), yvo::make_shared_buffer(yvo::slice{std::string_view{"a\0", 2}}));
    values.push_back(at(1), yvo::make_shared_buffer(yvo::slice{std::string_view{"a"}}));
    s.put("t", "k", pivot);
    s.put("t", "price", column_of<double>(0, {1, 2}));
    EXPECT_EQ(s.pivot(), yvo_e_invalid_query);
    EXPECT_EQ(s.results.errors.messages.back(), "Ambiguous PIVOT output column (see 'a.price').");
}

TEST(pivot, pivot_columns_without_values)
{
    {
        statement s{"SELECT k, price FROM t PIVOT ON k", {"t"}, k_price_qty};
        auto arrays = std::make_shared<timestamped_column>(yvo_query_result_array_int64);
        s.put("t", "k", arrays);
        EXPECT_EQ(s.pivot(), yvo_e_invalid_query);
        EXPECT_EQ(s.results.errors.messages.back(), "Unsupported PIVOT column type.");
    }
    {
        // Kind none: no pivoted column, and the items that read tables go.
        statement s{"SELECT k, price, 3 AS c FROM t PIVOT ON k", {"t"}, k_price_qty};
        s.put("t", "k", std::make_shared<timestamped_column>(yvo_query_result_none));
        s.put("t", "price", column_of<double>(0, {1}));
        ASSERT_EQ(s.pivot(), yvo_e_ok);
        EXPECT_TRUE(s.results.native_columns.empty());
        EXPECT_EQ(s.names(), (std::vector<std::string>{"c"}));
    }
}

// Every pivoted column gets a row at every time of the timeline: values
// with times of their own make columns times rows cells, counted before any
// is laid out.
TEST(pivot, output_past_the_cell_limit_is_refused)
{
    const auto pivoted = [](std::size_t limit) {
        auto s = std::make_unique<statement>("SELECT k, price, qty FROM t PIVOT ON k",
                                             std::vector<std::string>{"t"}, k_price_qty);
        // Three values at three times of their own: 2 columns each, 3 rows.
        s->put("t", "k", column_of<std::int64_t>(2, {1, 2, 3}));
        s->put("t", "price", column_of<double>(0, {5, 6, 7}));
        s->put("t", "qty", column_of<std::int64_t>(2, {8, 9, 10}));
        const yvo_error_t code = s->pivot(limit);
        return std::pair{code, std::move(s)};
    };
    const auto [at_limit, kept] = pivoted(18);
    EXPECT_EQ(at_limit, yvo_e_ok);
    EXPECT_EQ(kept->output_names().size(), 6u);
    EXPECT_EQ(kept->output("2.qty").size(), 3u);

    const auto [over, refused] = pivoted(17);
    EXPECT_EQ(over, yvo_e_query_too_complex);
    EXPECT_TRUE(refused->results.native_columns.empty());
    EXPECT_EQ(
        refused->results.errors.messages,
        (std::vector<std::string>{
            "The PIVOT would lay out 6 columns of 3 rows each, more than the 17 cells a PIVOT may hold."}));
}

// Read next by the client GROUP BY, the columns keep their own rows, and
// the cells counted are those of the grouped output: the pivoted items
// times the groups the timeline's times fall into.
TEST(pivot, grouped_next_the_output_cells_are_counted)
{
    const struct
    {
        yvo::time::duration bucket;
        std::size_t limit;
        const char * refusal;
    } cases[] = {
        // Without a duration, one group: 6 cells where the layout has 18.
        {{}, 6, nullptr},
        {{}, 5, "The PIVOT would lay out 6 columns of 1 rows each, more than the 5 cells a PIVOT may hold."},
        // One group a second: the three times fall into three.
        {{.seconds = 1}, 18, nullptr},
        {{.seconds = 1},
         17,
         "The PIVOT would lay out 6 columns of 3 rows each, more than the 17 cells a PIVOT may hold."},
        {{.seconds = 10}, 6, nullptr},
    };
    for (const auto & c : cases) {
        statement s{"SELECT k, sum(price), max(qty) FROM t PIVOT ON k", {"t"}, k_price_qty};
        s.results.client_grouping = true;
        s.results.group_by.duration = c.bucket;
        s.put("t", "k", column_of<std::int64_t>(2, {1, 2, 3}));
        s.put("t", "price", column_of<double>(0, {5, 6, 7}));
        s.put("t", "qty", column_of<std::int64_t>(2, {8, 9, 10}));
        const yvo_error_t code = s.pivot(c.limit);
        if (c.refusal != nullptr) {
            EXPECT_EQ(code, yvo_e_query_too_complex) << c.limit;
            EXPECT_EQ(s.results.errors.messages, (std::vector<std::string>{c.refusal}));
            continue;
        }
        ASSERT_EQ(code, yvo_e_ok) << c.limit;
        EXPECT_EQ(s.output_names().size(), 6u);
        EXPECT_EQ(s.stored("2.price").size(), 1u);
        EXPECT_EQ(s.results.sparse_pivoted.size(), 6u);
        EXPECT_EQ(s.results.sparse_pivoted.timeline_of(s.stored("3.qty"))->size(), 3u);
    }
}

TEST(pivot, column_copy_and_row_append)
{
    auto source = string_column({"north", "south"});
    const timestamped_column copy{*source};
    source.reset();
    EXPECT_EQ(pivoting::buffer_bytes(std::get<storage<yvo::shared_buffer>>(copy.storage).values[1]), "south");

    timestamped_column ints{yvo_query_result_int64};
    const auto counts = column_of<std::int64_t>(yvo_query_result_count, {4});
    pivoting::push_back_row(ints.storage, counts->storage, 0);
    EXPECT_EQ(ints.size(), 1u);
    EXPECT_EQ(ints.value_type, yvo_query_result_int64);
    const auto doubles = column_of<double>(0, {1.5});
    EXPECT_THROW(pivoting::push_back_row(ints.storage, doubles->storage, 0), std::bad_variant_access);
    EXPECT_EQ(ints.size(), 1u);
    EXPECT_EQ(std::get<storage<std::int64_t>>(ints.storage).values.size(), 1u);
}

TEST(pivot, erase_at_indices_moves_blocks)
{
    std::vector<int> v{0, 1, 2, 3, 4, 5};
    yvo::algorithm::erase_at_indices(v, std::vector<std::size_t>{1, 2, 4});
    EXPECT_EQ(v, (std::vector<int>{0, 3, 5}));
    std::vector<int> w{0, 1, 2, 3};
    yvo::algorithm::erase_at_indices(w, std::vector<std::size_t>{1, 1, 3});
    EXPECT_EQ(w, (std::vector<int>{0, 2}));
}

// The common timeline is the sorted union of the columns, each time as often
// as the column that holds it most; merging into a timeline that must grow
// many times over keeps it whole.
TEST(pivot_timeline, merged_columns_give_their_sorted_multiset_union)
{
    using pivoting::timeline;
    const struct
    {
        timeline before;
        std::vector<yvo::timespec> column;
        timeline after;
    } cases[] = {
        {{}, {at(1), at(2)}, {at(1), at(2)}},
        {{at(2), at(4)}, {at(1), at(3), at(5)}, {at(1), at(2), at(3), at(4), at(5)}},
        {{at(1), at(1), at(2)}, {at(1), at(2), at(2)}, {at(1), at(1), at(2), at(2)}},
        {{at(1, 5)}, {at(1), at(1, 5), at(1, 6)}, {at(1), at(1, 5), at(1, 6)}},
        {{at(3)}, {}, {at(3)}},
    };
    for (const auto & c : cases) {
        timeline times = c.before;
        pivoting::merge_into_timeline(times, c.column);
        EXPECT_EQ(times, c.after);
    }

    timeline times{at(0)};
    std::vector<yvo::timespec> odd;
    for (std::int64_t s = 1; s < 2'000; s += 2)
        odd.push_back(at(s));
    pivoting::merge_into_timeline(times, odd);
    std::vector<yvo::timespec> even;
    for (std::int64_t s = 2; s < 2'000; s += 2)
        even.push_back(at(s));
    pivoting::merge_into_timeline(times, even);
    ASSERT_EQ(times.size(), 2'000u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], at(static_cast<std::int64_t>(i)));
}

// Random tables (unsorted times that repeat, null pivot values, several
// tables) pivoted beside a plain model of the stage: per value, the rows of
// every table in table order, sorted by time; one timeline holding each time
// as often as the column that holds it most; every column laid out on it.
struct model_row
{
    yvo::timespec t;
    std::int64_t k;
    double price;
    std::int64_t qty;
};

struct model_column
{
    std::vector<yvo::timespec> times;
    std::vector<double> prices;
    std::vector<std::int64_t> quantities;
};

std::map<std::int64_t, model_column> pivot_model(const std::vector<std::vector<model_row>> & tables)
{
    std::map<std::int64_t, std::vector<model_row>> by_value;
    for (const auto & rows : tables)
        for (const auto & row : rows)
            if (row.k != yvo::query::null_int64) by_value[row.k].push_back(row);
    std::vector<yvo::timespec> timeline;
    for (auto & [k, rows] : by_value) {
        std::stable_sort(rows.begin(), rows.end(), [](const auto & a, const auto & b) { return a.t < b.t; });
        std::vector<yvo::timespec> merged;
        std::vector<yvo::timespec> own;
        for (const auto & row : rows)
            own.push_back(row.t);
        std::set_union(timeline.begin(), timeline.end(), own.begin(), own.end(), std::back_inserter(merged));
        timeline = std::move(merged);
    }
    std::map<std::int64_t, model_column> laid_out;
    for (const auto & [k, rows] : by_value) {
        model_column & column = laid_out[k];
        std::size_t next = 0;
        for (const auto & t : timeline) {
            column.times.push_back(t);
            const bool own = next < rows.size() && rows[next].t == t;
            column.prices.push_back(own ? rows[next].price : std::nan(""));
            column.quantities.push_back(own ? rows[next].qty : yvo::query::null_int64);
            if (own) ++next;
        }
    }
    return laid_out;
}

TEST(pivot, random_tables_match_a_plain_model)
{
    std::mt19937_64 random{75};
    const std::vector<std::string> names{"t", "u", "v"};
    for (int round = 0; round < 60; ++round) {
        const std::size_t table_count = 1 + random() % 3;
        const std::vector<std::string> tables(names.begin(),
                                              names.begin() + static_cast<std::ptrdiff_t>(table_count));
        std::string text = "SELECT k, price, qty FROM t";
        for (std::size_t t = 1; t < table_count; ++t)
            text += ", " + tables[t];
        statement s{text + " PIVOT ON k", tables, k_price_qty};
        std::vector<std::vector<model_row>> pushed;
        for (const auto & table : tables) {
            std::vector<model_row> rows(random() % 40);
            auto k = std::make_shared<timestamped_column>(yvo_query_result_int64);
            auto price = std::make_shared<timestamped_column>(yvo_query_result_double);
            auto qty = std::make_shared<timestamped_column>(yvo_query_result_int64);
            for (auto & row : rows) {
                row.t = at(static_cast<std::int64_t>(random() % 12), static_cast<std::int64_t>(random() % 2));
                row.k =
                    random() % 5 == 0 ? yvo::query::null_int64 : static_cast<std::int64_t>(random() % 6) - 2;
                row.price = static_cast<double>(random() % 1000) / 8;
                row.qty = static_cast<std::int64_t>(random() % 100);
                std::get<storage<std::int64_t>>(k->storage).push_back(row.t, row.k);
                std::get<storage<double>>(price->storage).push_back(row.t, row.price);
                std::get<storage<std::int64_t>>(qty->storage).push_back(row.t, row.qty);
            }
            s.put(table, "k", k);
            s.put(table, "price", price);
            s.put(table, "qty", qty);
            pushed.push_back(std::move(rows));
        }
        ASSERT_EQ(s.pivot(), yvo_e_ok) << "round " << round;

        const auto expected = pivot_model(pushed);
        std::vector<std::string> expected_names;
        for (const auto & [k, column] : expected) {
            expected_names.push_back(std::to_string(k) + ".price");
            expected_names.push_back(std::to_string(k) + ".qty");
        }
        std::vector<std::string> sorted_names = expected_names;
        std::sort(sorted_names.begin(), sorted_names.end());
        ASSERT_EQ(s.output_names(), sorted_names) << "round " << round;
        EXPECT_EQ(s.names(), expected_names) << "round " << round;
        for (const auto & [k, column] : expected) {
            const auto & prices = std::get<storage<double>>(s.output(std::to_string(k) + ".price").storage);
            const auto & quantities =
                std::get<storage<std::int64_t>>(s.output(std::to_string(k) + ".qty").storage);
            ASSERT_EQ(std::vector<yvo::timespec>(prices.timestamps.begin(), prices.timestamps.end()),
                      column.times)
                << "round " << round << ", value " << k;
            ASSERT_EQ(std::vector<yvo::timespec>(quantities.timestamps.begin(), quantities.timestamps.end()),
                      column.times);
            for (std::size_t r = 0; r < column.times.size(); ++r) {
                if (std::isnan(column.prices[r]))
                    EXPECT_TRUE(std::isnan(prices.values[r]))
                        << "round " << round << ", value " << k << ", row " << r;
                else
                    EXPECT_EQ(prices.values[r], column.prices[r])
                        << "round " << round << ", value " << k << ", row " << r;
                EXPECT_EQ(quantities.values[r], column.quantities[r]) << "round " << round << ", value " << k;
            }
        }
    }
}

} // namespace YVO_FILE_ID
