// The expression executor over a hand-built statement: literals, the table
// of a combined value, the resolution of columns and pseudo-columns table by
// table (and reduced), the empty column's shapes, and how failures leave.

#include "query_results/expressions/execute_expression.hpp"

#include "client/support/log_capture.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/expressions/table_names.hpp"
#include "query_results/window/window_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

std::shared_ptr<timestamped_column> doubles_at(std::vector<std::int64_t> seconds, std::vector<double> values,
                                               aggregation_type type = aggregation_type::none)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_double, type);
    auto & s = std::get<storage_of<double>>(column->storage);
    for (std::size_t i = 0; i < seconds.size(); ++i)
        s.push_back({seconds[i], 0}, values[i]);
    return column;
}

native_function plain(const std::string & table, const std::string & column,
                      aggregation_type type = aggregation_type::none)
{
    return native_function{type, table.empty() ? identifier{column} : identifier{table, column}};
}

// A statement over tables named in `names`, each with the columns of its
// `types` entry; the hooks answer from the maps below.
struct statement
{
    result_column_map natives;
    std::map<std::string, std::map<std::string, kernel::column_type>> types;
    std::map<std::string, expression_context::timestamps> times;
    std::map<identifier, std::shared_ptr<timestamped_column>> raw;
    std::optional<std::string> api_text = "api 1";
    std::optional<std::string> server_text = "3.14.0 2024-01-01";
    group_clause group;
    std::vector<yvo::time::interval> ranges{{{0, 0}, {95'617'584'000, 0}}};
    expression_context context;

    explicit statement(std::vector<std::string> names)
    {
        for (const auto & name : names)
            context.tables.push_back({make_alias(name), make_alias(name), false});
        context.native_columns = &natives;
        context.group_by = &group;
        context.time_ranges = ranges;
        context.column_type = [this](std::size_t index,
                                     std::string_view column) -> std::optional<kernel::column_type> {
            const auto & table = types[context.tables.at(index).key.name];
            const auto found = table.find(std::string{column});
            if (found == table.end()) return std::nullopt;
            return found->second;
        };
        // As the raw-row builder does, the JSON path is not looked at.
        context.raw_column = [this](const identifier & id) -> std::shared_ptr<timestamped_column> {
            const auto found = raw.find(identifier{id.qualifier, id.name});
            return found == raw.end() ? nullptr : found->second;
        };
        context.table_timestamps =
            [this](const alias<std::string> & table) -> std::optional<expression_context::timestamps> {
            const auto found = times.find(table.name);
            if (found == times.end()) return std::nullopt;
            return found->second;
        };
        context.version_text = [this](version_column kind) {
            return kind == version_column::api ? api_text : server_text;
        };
    }

    table_column_results run(const expression & e, bool reduce = false)
    {
        context.time_ranges = ranges;
        expression_outcome outcome = execute_expression(context, e, reduce);
        if (const auto * code = std::get_if<yvo_error_t>(&outcome)) {
            ADD_FAILURE() << std::hex << *code;
            return {};
        }
        return std::get<table_column_results>(std::move(outcome));
    }

    yvo_error_t code_of(const expression & e, bool reduce = false)
    {
        expression_outcome outcome = execute_expression(context, e, reduce);
        const auto * code = std::get_if<yvo_error_t>(&outcome);
        return code == nullptr ? yvo_e_ok : *code;
    }
};

std::vector<std::string> tables_of(const table_column_results & results)
{
    std::vector<std::string> names;
    for (const auto & entry : results)
        names.push_back(entry.table.name);
    return names;
}

std::string text_at(const timestamped_column & column, std::size_t i)
{
    return std::string{
        std::get<storage_of<shared_buffer>>(column.storage).values.at(i)->view().as_string_view()};
}

TEST(execute_expression, literals_are_one_point_of_no_table_at_the_null_time)
{
    statement s{{"t"}};
    const auto integer = s.run(expression{std::int64_t{42}});
    ASSERT_EQ(integer.size(), 1u);
    EXPECT_EQ(integer[0].table.name, "$none");
    EXPECT_EQ(integer[0].table.id, reserved::table::none.id);
    ASSERT_EQ(integer[0].column->value_type, yvo_query_result_int64);
    EXPECT_EQ(integer[0].column->aggregation, aggregation_type::none);
    const auto & ints = std::get<storage_of<std::int64_t>>(integer[0].column->storage);
    EXPECT_EQ(ints.values, (storage_of<std::int64_t>::values_type{42}));
    EXPECT_TRUE(ints.timestamps.at(0).is_null());

    const auto null = s.run(expression{null_value{}});
    ASSERT_EQ(null[0].column->value_type, yvo_query_result_double);
    const double nan = std::get<storage_of<double>>(null[0].column->storage).values.at(0);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000u);

    const auto text = s.run(expression{std::string{"ab\0c", 4}});
    ASSERT_EQ(text[0].column->value_type, yvo_query_result_string);
    EXPECT_EQ(text_at(*text[0].column, 0), std::string("ab\0c", 4));
    const auto empty = s.run(expression{std::string{}});
    const auto & buffer = std::get<storage_of<shared_buffer>>(empty[0].column->storage).values.at(0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size(), 0u);

    const auto when = s.run(expression{yvo::timespec{5, 6}});
    ASSERT_EQ(when[0].column->value_type, yvo_query_result_timestamp);
    EXPECT_EQ(std::get<storage_of<yvo::timespec>>(when[0].column->storage).values.at(0),
              (yvo::timespec{5, 6}));
}

TEST(execute_expression, names_of_combined_values_fold)
{
    const auto none = reserved::table::none;
    const auto t = make_alias("t");
    const auto u = make_alias("u");
    struct fold_case
    {
        alias<std::string> a, b;
        std::string expected;
    } cases[] = {{none, t, "t"},         {t, none, "t"},         {t, t, "t"},
                 {t, u, "$multitables"}, {u, t, "$multitables"}, {none, none, "$none"}};
    for (const auto & c : cases) {
        const auto folded = fold_table_names(c.a, c.b);
        EXPECT_EQ(folded.name, c.expected) << c.a.name << " " << c.b.name;
        EXPECT_EQ(folded.id, make_alias(c.expected).id);
    }
    // The digests take no part: a copy of "t" without one still folds as "t".
    EXPECT_EQ(fold_table_names(alias<std::string>{{}, "t"}, t).name, "t");
}

TEST(execute_expression, columns_resolve_table_by_table)
{
    statement s{{"a", "b", "l"}};
    s.context.tables[2].lookup_only = true;
    s.natives.emplace(plain("a", "x"), doubles_at({1, 2}, {1.5, 2.5}));
    s.natives.emplace(plain("b", "x"), doubles_at({3}, {3.5}));
    s.natives.emplace(plain("l", "x"), doubles_at({3}, {9}));
    s.natives.emplace(plain("$multitables", "x"), doubles_at({4}, {4.5}));

    const auto x = s.run(expression{identifier{"x"}});
    EXPECT_EQ(tables_of(x), (std::vector<std::string>{"a", "b", "$multitables"}));
    EXPECT_EQ(x[0].column, s.natives.at(plain("a", "x"))) << "shared, not copied";

    // Qualified: that table alone, a kind -1 column when it has no value.
    const auto nope = s.run(expression{identifier{"a", "nope"}});
    ASSERT_EQ(nope.size(), 1u);
    EXPECT_EQ(nope[0].table.name, "a");
    EXPECT_EQ(nope[0].table.id, make_alias("a").id);
    EXPECT_EQ(nope[0].column->value_type, yvo_query_result_none);
    EXPECT_EQ(nope[0].column->size(), 0u);

    // A plain column the nodes returned only as array_accum.
    s.natives.emplace(plain("a", "y", aggregation_type::array_accum), doubles_at({1}, {7}));
    const auto y = s.run(expression{identifier{"y"}});
    ASSERT_EQ(tables_of(y), (std::vector<std::string>{"a"}));
    EXPECT_EQ(y[0].column, s.natives.at(plain("a", "y", aggregation_type::array_accum)));
}

TEST(execute_expression, a_column_no_table_has_is_one_empty_column_of_no_table)
{
    statement s{{"a", "b"}};
    s.types["a"]["x"] = kernel::column_type::int64;
    s.types["b"]["x"] = kernel::column_type::double_;

    // The last table without a value decides the kind.
    const auto x = s.run(expression{identifier{"x"}});
    ASSERT_EQ(tables_of(x), (std::vector<std::string>{"$none"}));
    EXPECT_EQ(x[0].column->value_type, yvo_query_result_double);
    EXPECT_EQ(x[0].column->size(), 0u);

    const auto unknown = s.run(expression{identifier{"nobody"}});
    ASSERT_EQ(tables_of(unknown), (std::vector<std::string>{"$none"}));
    EXPECT_EQ(unknown[0].column->value_type, yvo_query_result_none);

    // $rowid without raw rows: int64 per table, string when reduced.
    EXPECT_EQ(s.run(expression{reserved::identifier::rowid})[0].column->value_type, yvo_query_result_int64);
    const expression first_rowid =
        make_unary(aggregation_op{aggregation_type::first}, expression{reserved::identifier::rowid});
    const auto reduced = s.run(first_rowid, true);
    ASSERT_EQ(tables_of(reduced), (std::vector<std::string>{"$none"}));
    EXPECT_EQ(reduced[0].column->value_type,
              make_empty_column(aggregation_type::first, kernel::column_type::string)->value_type);
    EXPECT_EQ(reduced[0].column->aggregation, aggregation_type::first);

    // Reduced, a column no table knows gives nothing at all.
    EXPECT_TRUE(
        s.run(make_unary(aggregation_op{aggregation_type::sum}, expression{identifier{"nobody"}}), true)
            .empty());
}

TEST(execute_expression, the_empty_column_under_a_time_grouping)
{
    statement s{{"a", "b"}};
    s.types["a"]["x"] = kernel::column_type::double_;
    const expression sum_x = make_unary(aggregation_op{aggregation_type::sum}, expression{identifier{"x"}});
    s.group.duration = yvo::time::duration{0, 0, 0, 10, 0};

    // The default all-time range: stays empty.
    EXPECT_EQ(s.run(sum_x)[0].column->size(), 0u);

    // Any other range, one table or not reduced: one point at the null time.
    s.ranges = {{{0, 0}, {30, 0}}};
    const auto single = s.run(sum_x);
    ASSERT_EQ(single[0].column->size(), 1u);
    EXPECT_TRUE(
        std::visit([](const auto & st) { return st.timestamps.at(0).is_null(); }, single[0].column->storage));
    EXPECT_EQ(single[0].column->partial_results.size(), 1u);

    // Aggregated over several tables and reduced: a bucket per step.
    s.context.aggregated = true;
    const auto buckets = s.run(sum_x, true);
    ASSERT_EQ(tables_of(buckets), (std::vector<std::string>{"$none"}));
    EXPECT_EQ(buckets[0].column->size(), 3u);

    // Grouping by a column, or by $timestamp, leaves it empty.
    s.context.group_by_timestamp = true;
    EXPECT_EQ(s.run(sum_x, true)[0].column->size(), 0u);
}

TEST(execute_expression, pseudo_columns_from_the_timestamp_axis)
{
    statement s{{"a", "b"}};
    s.context.tables[0].name = make_alias("a_as");
    s.times["a"] = {{1, 0}, {2, 0}, {2, 0}};
    s.times["b"] = {};

    const auto times = s.run(expression{reserved::identifier::timestamp});
    ASSERT_EQ(tables_of(times), (std::vector<std::string>{"a", "b"}));
    const auto & ts = std::get<storage_of<yvo::timespec>>(times[0].column->storage);
    EXPECT_EQ(ts.values, ts.timestamps);
    EXPECT_EQ(ts.size(), 3u);
    EXPECT_EQ(times[1].column->size(), 0u);

    // $table names the table as the statement does; every point shares one buffer.
    const auto table = s.run(expression{reserved::identifier::table});
    ASSERT_EQ(table[0].column->size(), 3u);
    EXPECT_EQ(text_at(*table[0].column, 0), "a_as");
    const auto & buffers = std::get<storage_of<shared_buffer>>(table[0].column->storage).values;
    EXPECT_EQ(buffers[0], buffers[2]);

    // An aggregation of $timestamp is computed over the axis; $table ignores it.
    const auto last = s.run(
        make_unary(aggregation_op{aggregation_type::last}, expression{reserved::identifier::timestamp}));
    ASSERT_EQ(last[0].column->size(), 1u);
    EXPECT_EQ(std::get<storage_of<yvo::timespec>>(last[0].column->storage).values.at(0),
              (yvo::timespec{2, 0}));
    const auto counted =
        s.run(make_unary(aggregation_op{aggregation_type::count}, expression{reserved::identifier::table}));
    EXPECT_EQ(counted[0].column->size(), 3u);

    // Under an ASOF JOIN: one "$multitables" column on the first result column's times.
    s.context.asof_join = true;
    EXPECT_TRUE(s.run(expression{reserved::identifier::table}).empty());
    s.natives.emplace(plain("a", "x"), doubles_at({7, 8}, {1, 2}));
    const auto joined = s.run(expression{reserved::identifier::table});
    ASSERT_EQ(tables_of(joined), (std::vector<std::string>{"$multitables"}));
    EXPECT_EQ(text_at(*joined[0].column, 1), "$multitables");
    EXPECT_EQ(s.run(expression{reserved::identifier::timestamp})[0].column->size(), 2u);
}

TEST(execute_expression, version_columns)
{
    statement s{{"a"}};
    // Without raw rows or columns: one point at the epoch.
    const auto server = s.run(expression{reserved::identifier::server_version});
    ASSERT_EQ(server[0].column->size(), 1u);
    EXPECT_EQ(text_at(*server[0].column, 0), "3.14.0 2024-01-01");
    EXPECT_EQ(std::get<storage_of<shared_buffer>>(server[0].column->storage).timestamps.at(0),
              (yvo::timespec{0, 0}));

    s.times["a"] = {{1, 0}, {2, 0}};
    const auto api = s.run(
        make_unary(aggregation_op{aggregation_type::count}, expression{reserved::identifier::api_version}));
    ASSERT_EQ(api[0].column->size(), 2u) << "the aggregation is not applied";
    EXPECT_EQ(text_at(*api[0].column, 1), "api 1");

    // No text: no value, no error (the empty column of no table).
    s.server_text.reset();
    const auto none = s.run(expression{reserved::identifier::server_version});
    ASSERT_EQ(tables_of(none), (std::vector<std::string>{"$none"}));
    EXPECT_EQ(none[0].column->size(), 0u);
}

TEST(execute_expression, raw_columns_and_json_paths)
{
    statement s{{"a"}};
    auto documents = std::make_shared<timestamped_column>(yvo_query_result_string);
    auto & texts = std::get<storage_of<shared_buffer>>(documents->storage);
    texts.push_back({1, 0}, make_shared_buffer(slice{std::string_view{R"({"k":"a"})"}}));
    texts.push_back({2, 0}, make_shared_buffer(slice{std::string_view{R"({"k":"bc"})"}}));
    s.raw[identifier{"a", "j"}] = documents;

    identifier member{"j"};
    member.json_path.push_back(std::string{"k"});
    const auto indexed = s.run(expression{member});
    ASSERT_EQ(indexed[0].column->size(), 2u);
    EXPECT_EQ(text_at(*indexed[0].column, 1), "bc");

    // Under an aggregation the members are aggregated, after the index.
    const auto counted = s.run(make_unary(aggregation_op{aggregation_type::count}, expression{member}));
    ASSERT_EQ(counted[0].column->size(), 1u);
    EXPECT_EQ(std::get<storage_of<std::int64_t>>(counted[0].column->storage).values.at(0), 2);
}

TEST(execute_expression, failures_leave_as_codes)
{
    statement s{{"a"}};
    s.context.raw_column = [](const identifier &) -> std::shared_ptr<timestamped_column> {
        throw std::runtime_error("x");
    };
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(s.code_of(expression{identifier{"x"}}), yvo_e_internal_local);
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "exception caught while executing expression: x"),
              messages.end());

    s.context.raw_column = [](const identifier &) -> std::shared_ptr<timestamped_column> {
        throw yvo::api_error_exception(yvo_e_incompatible_type);
    };
    EXPECT_EQ(s.code_of(expression{identifier{"x"}}), yvo_e_incompatible_type);

    // A failing cast abandons the evaluation with its code.
    s.natives.emplace(plain("a", "d"), doubles_at({1}, {1}));
    EXPECT_EQ(s.code_of(make_unary(cast{cast_type::epoch_ns}, expression{identifier{"d"}})),
              yvo_e_incompatible_type);
}

// A sub-select has no value per table here: the client-function mapping
// appends its column, so the executor gives it no table at all.
TEST(execute_expression, a_sub_select_gives_no_table)
{
    statement s{{"a"}};
    EXPECT_TRUE(s.run(expression{variant::recursive_wrapper<sub_select>{sub_select{}}}).empty());
}

TEST(execute_expression, unary_functions_keep_each_table)
{
    statement s{{"a", "b"}};
    s.natives.emplace(plain("a", "x"), doubles_at({1, 2}, {1.25, -2.5}));
    s.natives.emplace(plain("b", "x"), doubles_at({3}, {4}));
    const auto negated = s.run(make_unary(negation{}, expression{identifier{"x"}}));
    ASSERT_EQ(tables_of(negated), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::get<storage_of<double>>(negated[0].column->storage).values,
              (storage_of<double>::values_type{-1.25, 2.5}));
    EXPECT_EQ(s.natives.at(plain("a", "x"))->size(), 2u);
    EXPECT_EQ(std::get<storage_of<double>>(s.natives.at(plain("a", "x"))->storage).values.at(0), 1.25)
        << "the operand is not changed";
}

TEST(execute_expression, operators_conditionals_and_aggregations_of_computed_arguments)
{
    statement s{{"a", "b"}};
    s.natives.emplace(plain("a", "x"), doubles_at({1, 2}, {1.5, 2.5}));
    s.natives.emplace(plain("b", "x"), doubles_at({3}, {4}));
    const expression x{identifier{"x"}};
    const auto plus_one = make_binary(plus{}, x, expression{std::int64_t{1}});
    const auto sums = s.run(plus_one);
    ASSERT_EQ(tables_of(sums), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::get<storage_of<double>>(sums[0].column->storage).values,
              (storage_of<double>::values_type{2.5, 3.5}));

    // The literal condition evaluates one branch only.
    const auto chosen =
        s.run(make_ternary(conditional{}, expression{std::int64_t{0}}, expression{identifier{"nope"}}, x));
    EXPECT_EQ(tables_of(chosen), (std::vector<std::string>{"a", "b"}));
    // A NULL condition is not true either: the ELSE branch.
    const expression unknown{std::numeric_limits<std::int64_t>::min()};
    const auto otherwise = s.run(make_ternary(conditional{}, unknown, expression{identifier{"nope"}}, x));
    EXPECT_EQ(tables_of(otherwise), (std::vector<std::string>{"a", "b"}));

    const auto total = make_unary(aggregation_op{aggregation_type::sum}, plus_one);
    const auto per_table = s.run(total);
    ASSERT_EQ(tables_of(per_table), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::get<storage_of<double>>(per_table[0].column->storage).values.at(0), 6.0);
    const auto reduced = s.run(total, true);
    ASSERT_EQ(tables_of(reduced), (std::vector<std::string>{"$multitables"}));
    EXPECT_EQ(std::get<storage_of<double>>(reduced[0].column->storage).values.at(0), 11.0);

    EXPECT_EQ(s.code_of(make_ternary(conditional{}, expression{1.5}, x, x)), yvo_e_incompatible_type);
}

} // namespace YVO_FILE_ID
