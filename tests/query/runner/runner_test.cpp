#include "query/runner/runner.hpp"

#include "client/push/ts_batch_push.hpp"
#include "language/parse/parse_query.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/run_query.hpp"
#include "query/support/market_statements.hpp"
#include "query/support/result_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;

// A handle that is never connected: enough for the objects tracker.
client::node_client_base & idle_handle()
{
    static client::node_client_base handle{10'000, 0,      std::uint64_t{1} << 28, std::uint64_t{1} << 28,
                                           0,      360'000};
    return handle;
}

// Stages that count their calls and finalize into one int64 column.
struct scripted_stages
{
    static inline int lookups = 0;
    static inline int finalizations = 0;
    static inline yvo_error_t lookup_code = yvo_e_ok;
    static inline yvo_error_t finalize_code = yvo_e_ok;

    static void reset(yvo_error_t lookup = yvo_e_ok, yvo_error_t finalize = yvo_e_ok)
    {
        lookups = finalizations = 0;
        lookup_code = lookup;
        finalize_code = finalize;
    }

    static yvo_error_t apply(intermediate_results &, client::node_client_base &,
                             const client::transaction_token &)
    {
        ++lookups;
        return lookup_code;
    }

    static tl::expected<client_function_columns, yvo_error_t>
    finalize(intermediate_results &, client::node_client_base &, const client::transaction_token &)
    {
        ++finalizations;
        if (finalize_code != yvo_e_ok) return tl::unexpected(finalize_code);
        client_function_columns columns;
        columns["t"].push_back(item(0, column_of<std::int64_t>(yvo_query_result_int64, {1, 2, 3})));
        return columns;
    }

    static const finalization_stages & stages()
    {
        static constexpr finalization_stages value{&apply, &finalize};
        return value;
    }
};

// A runner whose statement names one output column, "v".
struct one_column_runner
{
    runner statement_runner{idle_handle(), scripted_stages::stages()};

    one_column_runner()
    {
        statement_runner.prerequest.names.push_back("v");
        client_function f{expression{}, {}, "v"};
        f.column_index = 0;
        statement_runner.prerequest.client_functions.push_back(std::move(f));
    }
};

TEST(runner, an_informational_preparation_code_is_not_kept)
{
    runner r{idle_handle()};
    EXPECT_EQ(r.run_steps([] { return yvo_error_t{0xB0000032u}; }, [] { return yvo_e_ok; }), yvo_e_ok);
}

TEST(runner, a_failed_preparation_replaces_the_messages_and_empties_the_output_list)
{
    one_column_runner runner_of;
    runner & r = runner_of.statement_runner;
    r.intermediate_results.errors.append_error("before the run");
    bool executed = false;
    const yvo_error_t code = r.run_steps(
        [&] {
            r.prerequest.errors.append_error("Could not find any table.");
            return yvo_e_alias_not_found;
        },
        [&] {
            executed = true;
            return yvo_e_ok;
        });
    EXPECT_EQ(code, yvo_e_alias_not_found);
    EXPECT_FALSE(executed);
    EXPECT_TRUE(r.prerequest.client_functions.empty());
    EXPECT_EQ(r.error_text(), "Could not find any table.");
}

TEST(runner, a_failed_execution_lists_its_messages_before_the_preparation_ones)
{
    runner r{idle_handle()};
    const yvo_error_t code = r.run_steps(
        [&] {
            r.prerequest.errors.append_error("prepared note");
            return yvo_e_ok;
        },
        [&] {
            r.intermediate_results.errors.append_error("first");
            r.intermediate_results.errors.append_error("second");
            return yvo_e_internal_local;
        });
    EXPECT_EQ(code, yvo_e_internal_local);
    EXPECT_EQ(r.error_text(), "first\nsecond\nprepared note");
}

TEST(runner, a_partial_failure_delivers_the_finalized_rows)
{
    scripted_stages::reset();
    one_column_runner runner_of;
    row_results rows;
    EXPECT_EQ(runner_of.statement_runner.make_final_results(rows, yvo_e_partial_failure),
              yvo_e_partial_failure);
    EXPECT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(scripted_stages::finalizations, 1);
}

TEST(runner, a_failed_run_or_stage_gives_the_error_result)
{
    const struct
    {
        const char * what;
        yvo_error_t run_code;
        yvo_error_t lookup;
        yvo_error_t finalize;
        yvo_error_t expected;
        int lookups;
        int finalizations;
    } cases[] = {
        {"failed run", yvo_e_invalid_query, yvo_e_ok, yvo_e_ok, yvo_e_invalid_query, 0, 0},
        {"failed lookups", yvo_e_ok, yvo_e_unstable_cluster, yvo_e_ok, yvo_e_unstable_cluster, 1, 0},
        {"failed finalization", yvo_e_ok, yvo_e_ok, yvo_e_incompatible_type, yvo_e_incompatible_type, 1, 1},
        {"informational run code", 0xB0000032u, yvo_e_ok, yvo_e_ok, yvo_e_ok, 1, 1},
    };
    for (const auto & c : cases) {
        scripted_stages::reset(c.lookup, c.finalize);
        one_column_runner runner_of;
        runner_of.statement_runner.intermediate_results.errors.append_error("why");
        row_results rows;
        EXPECT_EQ(runner_of.statement_runner.make_final_results(rows, c.run_code), c.expected) << c.what;
        EXPECT_EQ(scripted_stages::lookups, c.lookups) << c.what;
        EXPECT_EQ(scripted_stages::finalizations, c.finalizations) << c.what;
        if (c.expected == yvo_e_ok) {
            EXPECT_EQ(rows.rows.size(), 3u) << c.what;
        } else {
            EXPECT_TRUE(rows.is_empty) << c.what;
            EXPECT_TRUE(rows.rows.empty()) << c.what;
            EXPECT_EQ(rows.message, "why") << c.what;
        }
    }
}

TEST(runner, export_results_hands_out_registered_tables)
{
    auto & tracker = idle_handle().objects();
    const std::size_t before = tracker.tracked_pointers_count();
    {
        scripted_stages::reset();
        one_column_runner runner_of;
        yvo_query_result_t * out = nullptr;
        EXPECT_EQ(runner_of.statement_runner.export_results(&out, yvo_e_ok), yvo_e_ok);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->row_count, 3u);
        EXPECT_STREQ(tracker.find(out).label, query_result_label);
        tracker.release(out);
    }
    {
        // A partial failure given to export_results is a failure like any
        // other: no rows, the error text.
        scripted_stages::reset();
        one_column_runner runner_of;
        runner_of.statement_runner.intermediate_results.errors.append_error("half of it");
        yvo_query_result_t * out = nullptr;
        EXPECT_EQ(runner_of.statement_runner.export_results(&out, yvo_e_partial_failure),
                  yvo_e_partial_failure);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->row_count, 0u);
        EXPECT_EQ(std::string(out->error_message.data), "half of it");
        EXPECT_EQ(scripted_stages::finalizations, 0);
        tracker.release(out);
    }
    {
        // A failure without any message hands out nothing.
        runner r{idle_handle(), scripted_stages::stages()};
        yvo_query_result_t * out = nullptr;
        EXPECT_EQ(r.export_results(&out, yvo_e_internal_local), yvo_e_internal_local);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(tracker.tracked_pointers_count(), before);
}

TEST(runner, find_exports_the_entries_found)
{
    runner r{idle_handle()};
    for (const char * name : {"b", "a"}) {
        kernel::search_result found;
        found.alias = buffer{slice{std::string_view{name}}};
        found.type = kernel::entry_type::ts;
        r.prerequest.found_entries.tables.push_back(std::move(found));
    }
    client::aliases_list list;
    r.export_results(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list.get_pointers()[0], "b");
    EXPECT_STREQ(list.get_pointers()[1], "a");
}

ast::parsed_statement parsed(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    EXPECT_FALSE(parse_query(slice{text}, statement, message)) << message;
    return statement;
}

// A plain SELECT passes its LOOKBACK step (none) and the driver, which files
// the nodes' rows, and reaches the finalization.
TEST(runner, a_plain_select_is_executed_and_finalized)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{86'400'000};
    schema.columns = {{boost::asio::const_buffer{"x", 1}, kernel::column_type::int64, 0, {}}};
    nodes.tables().put("t", schema);
    std::vector<yvo_timespec_t> times{{100, 0}, {200'000, 0}, {400'000, 0}};
    std::vector<std::int64_t> values{1, 2, 3};
    const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {times.size(), 1, times.data(), columns};
    ASSERT_EQ(client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
              yvo_e_ok);

    scripted_stages::reset();
    runner r{*handle, scripted_stages::stages()};
    auto statement = parsed("SELECT x FROM t");
    row_results rows;
    EXPECT_EQ(run_query(*handle, r, statement, rows), yvo_e_ok);
    EXPECT_EQ(scripted_stages::finalizations, 1);
    std::size_t filed = 0;
    for (const auto & bucket : r.intermediate_results.raw_results.at(make_alias("t")).buckets)
        filed += bucket.offsets.size();
    EXPECT_EQ(filed, 3u);

    // The library's own finalization gives the rows.
    runner library{*handle};
    auto again = parsed("SELECT x FROM t");
    EXPECT_EQ(run_query(*handle, library, again, rows), yvo_e_ok);
    EXPECT_EQ(rows.rows.size(), 3u);
}

// ORDERBOOK and SLIPPAGE go through the runner like every other kind (the
// answers of whole statements are in tests/api/orderbook_statements_test.cpp): a
// refusal before any book is read gives its code and the rows the book road
// gives on a failure (none, without a message), and nothing reaches a node.
TEST(runner, market_statements_run_through_the_runner)
{
    ASSERT_TRUE(can_execute(ast::parsed_orderbook{}));
    ASSERT_TRUE(can_execute(ast::parsed_slippage{}));
    const struct
    {
        const char * name;
        ast::parsed_statement statement;
        yvo_error_t code;
    } cases[] = {
        {"slippage of size 0", test_support::slippage_of(0.0), yvo_e_invalid_argument},
        {"slippage of a negative size", test_support::slippage_of(-5.0), yvo_e_invalid_argument},
        {"slippage of size nan", test_support::slippage_of(std::nan("")), yvo_e_invalid_argument},
        {"slippage of an infinite size", test_support::slippage_of(HUGE_VAL), yvo_e_invalid_argument},
        {"orderbook at the points of a SELECT", test_support::orderbook_at_select_points(),
         yvo_e_not_implemented},
        {"slippage over an orderbook at the points of a SELECT",
         test_support::slippage_of(1.0, test_support::orderbook_at_select_points()), yvo_e_not_implemented},
    };
    for (const auto & c : cases) {
        test_node::cluster nodes{{.nodes = 1}};
        test_node::connected_handle handle{nodes};
        const std::size_t requests_before = nodes.requests().size();
        runner r{*handle};
        row_results rows;
        rows.column_names = {"stale"};
        // The runner itself, as run_query calls it.
        const yvo_error_t code = std::visit([&](const auto & parsed) { return r.run(parsed); }, c.statement);
        EXPECT_EQ(r.make_final_results(rows, code), c.code) << c.name;
        EXPECT_TRUE(rows.column_names.empty()) << c.name;
        EXPECT_TRUE(rows.rows.empty()) << c.name;
        EXPECT_FALSE(rows.is_empty) << c.name;
        EXPECT_EQ(rows.message, "") << c.name;
        EXPECT_TRUE(r.intermediate_results.errors.messages.empty()) << c.name;
        EXPECT_EQ(r.prerequest.statement_kind, statement_kind::none) << c.name;
        EXPECT_EQ(nodes.requests().size(), requests_before) << c.name;
    }
}

} // namespace YVO_FILE_ID
