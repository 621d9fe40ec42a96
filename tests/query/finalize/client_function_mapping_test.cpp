// The mapping of a statement's result columns onto its select list, and the
// final stage driver's gates, over intermediate results built by hand.

#include "query/finalize/client_function_mapping.hpp"
#include "query/finalize/finalize_results.hpp"

#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <limits>
#include <list>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

// A handle that is never connected: its time zone is all the mapping asks.
client::node_client_base & idle_handle()
{
    static client::node_client_base handle{10'000, 0,      std::uint64_t{1} << 28, std::uint64_t{1} << 28,
                                           0,      360'000};
    return handle;
}

std::shared_ptr<timestamped_column> ints_at(std::vector<std::int64_t> seconds)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_int64);
    auto & s = std::get<storage_of<std::int64_t>>(column->storage);
    for (const auto second : seconds)
        s.push_back({second, 0}, second * 10);
    return column;
}

std::shared_ptr<timestamped_column> times_at(std::vector<std::int64_t> seconds)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp);
    auto & s = std::get<storage_of<yvo::timespec>>(column->storage);
    for (const auto second : seconds)
        s.push_back({second, 0}, {second, 0});
    return column;
}

struct mapped_statement
{
    table_map tables;
    std::list<client_function> functions;
    scalable_vector<std::string> names;
    join_type join = join_type::none;
    intermediate_results results;
    client::transaction_token token;

    explicit mapped_statement(std::vector<std::string> table_names)
    {
        for (const auto & name : table_names)
            merge_table(tables, make_alias(name), table_origin::from, make_alias(name));
        results.tables = &tables;
        results.client_functions = &functions;
        results.column_names = &names;
        results.join = &join;
    }

    void select(expression e, std::string text)
    {
        functions.emplace_back(std::move(e), std::string{}, text);
        names.push_back(std::move(text));
    }

    void give(const std::string & table, const std::string & column,
              std::shared_ptr<timestamped_column> values)
    {
        results.native_columns.emplace(native_function{aggregation_type::none, identifier{table, column}},
                                       std::move(values));
    }

    client_function_columns map()
    {
        auto mapped = native_to_client_functions(results, idle_handle(), token);
        EXPECT_TRUE(mapped.has_value()) << std::hex << (mapped ? 0 : mapped.error());
        return mapped ? std::move(*mapped) : client_function_columns{};
    }
};

std::vector<std::string> keys_of(const client_function_columns & columns)
{
    std::vector<std::string> keys;
    for (const auto & [key, list] : columns)
        keys.push_back(key);
    return keys;
}

std::vector<std::size_t> sizes_of(const std::vector<client_function_column> & list)
{
    std::vector<std::size_t> sizes;
    for (const auto & entry : list)
        sizes.push_back(entry.column->size());
    return sizes;
}

TEST(client_function_mapping, columns_are_filed_per_table)
{
    mapped_statement s{{"a", "b"}};
    s.select(expression{identifier{"x"}}, "x");
    s.select(expression{identifier{"y"}}, "y");
    s.give("a", "x", ints_at({1, 2}));
    s.give("b", "x", ints_at({1}));
    s.give("b", "y", ints_at({1}));
    const auto mapped = s.map();
    ASSERT_EQ(keys_of(mapped), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(mapped.at("a").size(), 1u);
    ASSERT_EQ(mapped.at("b").size(), 2u);
    EXPECT_EQ(mapped.at("b")[1].function.text, "y");
    EXPECT_EQ(mapped.at("a")[0].column,
              s.results.native_columns.at(native_function{aggregation_type::none, identifier{"a", "x"}}))
        << "shared, not copied";

    // An ASOF JOIN files everything under "$multitables".
    s.join = join_type::left;
    EXPECT_EQ(keys_of(s.map()), (std::vector<std::string>{"$multitables"}));
}

TEST(client_function_mapping, lengths_under_one_key_are_aligned)
{
    const yvo::timespec null = yvo::timespec::null();
    struct align_case
    {
        std::vector<std::size_t> sizes, expected;
    } cases[] = {
        {{3, 5}, {5, 5}}, {{0, 5}, {0, 5}}, {{5, 0}, {5, 5}}, {{0, 5, 3}, {5, 5, 5}}, {{2, 2}, {2, 2}}};
    for (const auto & c : cases) {
        std::vector<client_function_column> list;
        for (const std::size_t size : c.sizes) {
            std::vector<std::int64_t> seconds;
            for (std::size_t i = 0; i < size; ++i)
                seconds.push_back(static_cast<std::int64_t>(i + 1));
            list.push_back({client_function{}, ints_at(seconds)});
        }
        query::detail::align_column_lengths(list);
        EXPECT_EQ(sizes_of(list), c.expected);
    }

    // The new points are none points at the null time, ahead of every real one.
    std::vector<client_function_column> list{{client_function{}, ints_at({1, 2, 3})},
                                             {client_function{}, ints_at({1, 2, 3, 4, 5})}};
    query::detail::align_column_lengths(list);
    const auto & padded = std::get<storage_of<std::int64_t>>(list[0].column->storage);
    EXPECT_EQ(padded.timestamps[0], null);
    EXPECT_EQ(padded.timestamps[1], null);
    EXPECT_EQ(padded.timestamps[2], (yvo::timespec{1, 0}));
    EXPECT_EQ(padded.values[0], null_int);
    EXPECT_EQ(padded.values[2], 10);
}

TEST(client_function_mapping, constants)
{
    // Constants alone: one "$none" key in select-list order.
    mapped_statement alone{{"a"}};
    alone.select(expression{std::int64_t{1}}, "1");
    alone.select(expression{std::string{"k"}}, "'k'");
    const auto only = alone.map();
    ASSERT_EQ(keys_of(only), (std::vector<std::string>{"$none"}));
    EXPECT_EQ(only.at("$none")[1].function.text, "'k'");

    // Beside columns of two tables: each table gets its own copy on its times.
    mapped_statement s{{"a", "b"}};
    s.select(expression{identifier{"x"}}, "x");
    s.select(expression{std::int64_t{7}}, "7");
    s.give("a", "x", ints_at({1, 2, 3}));
    s.give("b", "x", ints_at({4}));
    const auto mapped = s.map();
    ASSERT_EQ(keys_of(mapped), (std::vector<std::string>{"a", "b"}));
    const auto & a = mapped.at("a");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].function.text, "7");
    const auto & constant = std::get<storage_of<std::int64_t>>(a[1].column->storage);
    EXPECT_EQ(constant.values, (storage_of<std::int64_t>::values_type{7, 7, 7}));
    EXPECT_EQ(constant.timestamps, std::get<storage_of<std::int64_t>>(a[0].column->storage).timestamps);
    ASSERT_EQ(mapped.at("b").size(), 2u);
    EXPECT_NE(mapped.at("b")[1].column, a[1].column);
    EXPECT_EQ(mapped.at("b")[1].column->size(), 1u);

    // Several constants: the table's list grows while they are spread, each
    // on the times of its first column.
    mapped_statement several{{"a"}};
    several.select(expression{identifier{"x"}}, "x");
    for (const std::int64_t value : {1, 2, 3, 4, 5})
        several.select(expression{value}, std::to_string(value));
    several.give("a", "x", ints_at({1, 2}));
    const auto spread = several.map();
    ASSERT_EQ(keys_of(spread), (std::vector<std::string>{"a"}));
    ASSERT_EQ(spread.at("a").size(), 6u);
    for (std::size_t c = 1; c < 6; ++c)
        EXPECT_EQ(std::get<storage_of<std::int64_t>>(spread.at("a")[c].column->storage).values,
                  (storage_of<std::int64_t>::values_type(2, static_cast<std::int64_t>(c))));

    // A constant without points goes nowhere.
    client_function_columns output;
    output["a"].push_back({client_function{}, ints_at({1})});
    output["$none"].push_back({client_function{}, ints_at({})});
    query::detail::broadcast_constants(output);
    ASSERT_EQ(keys_of(output), (std::vector<std::string>{"a"}));
    EXPECT_EQ(output.at("a").size(), 1u);
}

TEST(client_function_mapping, failures_and_time_zones)
{
    mapped_statement s{{"a"}};
    s.select(expression{identifier{"x"}}, "x");
    // An epoch cast of an int64 column fails, and the mapping with it.
    s.select(make_unary(cast{cast_type::epoch_ns}, expression{identifier{"x"}}), "cast(x)");
    s.give("a", "x", ints_at({1}));
    auto failed = native_to_client_functions(s.results, idle_handle(), s.token);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), yvo_e_incompatible_type);

    mapped_statement zoned{{"a"}};
    zoned.select(expression{reserved::identifier::timestamp}, "$timestamp");
    zoned.select(expression{identifier{"x"}}, "x");
    const auto stamps = times_at({0});
    zoned.give("a", "$timestamp", stamps);
    zoned.give("a", "x", ints_at({0}));
    client::node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    ASSERT_EQ(handle.set_timezone("Etc/UTC"), yvo_e_ok);
    auto same = native_to_client_functions(zoned.results, handle, zoned.token);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->at("a")[0].column, stamps);
    // The zone moves the cells of the rows once they are ordered and cut
    // (make_row_results): the columns keep the instants.
    ASSERT_EQ(handle.set_timezone("Etc/GMT-2"), yvo_e_ok);
    auto kept = native_to_client_functions(zoned.results, handle, zoned.token);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->at("a")[0].column, stamps);
    EXPECT_EQ(kept->at("a")[1].column->value_type, yvo_query_result_int64);
}

TEST(finalize_results, gates)
{
    // WHERE or PREWHERE folded to false: success, no tables, also with PIVOT.
    for (const bool pivot : {false, true}) {
        mapped_statement s{{"a"}};
        s.select(expression{identifier{"x"}}, "x");
        s.give("a", "x", ints_at({1}));
        if (pivot) s.results.pivot = named_expression{};
        s.results.where_evaluation = evaluation_type::always_false;
        auto finalized = finalize_results(s.results, idle_handle(), s.token);
        ASSERT_TRUE(finalized.has_value());
        EXPECT_TRUE(finalized->empty());
        s.results.where_evaluation = evaluation_type::always_true;
        s.results.prewhere_evaluation = evaluation_type::always_false;
        finalized = finalize_results(s.results, idle_handle(), s.token);
        ASSERT_TRUE(finalized.has_value());
        EXPECT_TRUE(finalized->empty());
        // A HAVING false by its text keeps no group, as WHERE keeps no row.
        s.results.prewhere_evaluation = evaluation_type::always_true;
        s.results.having_evaluation = evaluation_type::always_false;
        finalized = finalize_results(s.results, idle_handle(), s.token);
        ASSERT_TRUE(finalized.has_value());
        EXPECT_TRUE(finalized->empty());
    }

    // An empty select list ends early and leaves the raw rows unconsumed.
    mapped_statement empty{{"a"}};
    empty.results.raw_results[make_alias("a")];
    empty.names.push_back("x");
    auto finalized = finalize_results(empty.results, idle_handle(), empty.token);
    ASSERT_TRUE(finalized.has_value());
    EXPECT_TRUE(finalized->empty());
    EXPECT_EQ(empty.results.raw_results.size(), 1u);

    // No stage: straight to the mapping.
    mapped_statement plain{{"a"}};
    plain.select(expression{identifier{"x"}}, "x");
    plain.give("a", "x", ints_at({1, 2}));
    finalized = finalize_results(plain.results, idle_handle(), plain.token);
    ASSERT_TRUE(finalized.has_value());
    EXPECT_EQ(sizes_of(finalized->at("a")), (std::vector<std::size_t>{2}));

    // A stage that fails ends the run with its code: a PIVOT column whose
    // evaluation fails.
    plain.results.pivot =
        named_expression{"k", make_unary(cast{cast_type::epoch_ns}, expression{identifier{"x"}})};
    finalized = finalize_results(plain.results, idle_handle(), plain.token);
    ASSERT_FALSE(finalized.has_value());
    EXPECT_EQ(finalized.error(), yvo_e_incompatible_type);
}

} // namespace YVO_FILE_ID
