#include "query/runner/execute_request.hpp"

#include "client/support/log_capture.hpp"
#include "language/parse/parse_query.hpp"
#include "network/client.hpp"
#include "query/support/market_statements.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

// An executor that throws what its test asks for.
template <typename Throw> struct throwing_executor
{
    Throw raise;
    yvo_error_t execute() const
    {
        raise();
        return yvo_e_ok;
    }
};

template <typename Throw> yvo_error_t run_throwing(intermediate_results & results, Throw raise)
{
    return yvo::query::detail::run_executor(results, [&] { return throwing_executor<Throw>{raise}; });
}

struct not_a_standard_exception
{
};

TEST(run_executor, turns_what_an_executor_throws_into_codes)
{
    client::test_support::log_capture logs;
    intermediate_results results;
    EXPECT_EQ(run_throwing(results, [] { throw std::bad_alloc{}; }), yvo_e_no_memory_local);
    EXPECT_EQ(run_throwing(results, [] { throw std::runtime_error("bad state"); }), yvo_e_internal_local);
    EXPECT_EQ(run_throwing(results,
                           [] {
                               throw api_exception(yvo_e_column_not_found, log::level::error, "Column '{}'?",
                                                   "x");
                           }),
              yvo_e_column_not_found);
    EXPECT_EQ(
        run_throwing(results, [] { throw api_exception(yvo_e_invalid_argument, log::level::error, ""); }),
        yvo_e_invalid_argument);
    EXPECT_EQ(results.errors.messages, std::vector<std::string>{"Column 'x'?"})
        << "only the library's own text";
    EXPECT_EQ(logs.messages(),
              (std::vector<std::string>{"unable to allocate memory locally: std::bad_alloc",
                                        "exception caught during request execution: bad state",
                                        "exception caught during request execution: Column 'x'?",
                                        "exception caught during request execution: "}));
    EXPECT_THROW(run_throwing(results, [] { throw not_a_standard_exception{}; }), not_a_standard_exception);
}

struct counted_executor
{
    std::vector<int> & runs;
    int number;
    yvo_error_t code;
    yvo_error_t execute() const
    {
        runs.push_back(number);
        return code;
    }
};

TEST(run_executors, a_later_executor_runs_only_after_one_that_did_not_fail)
{
    intermediate_results results;
    std::vector<int> runs;
    EXPECT_EQ(yvo::query::detail::run_executors(
                  results,
                  [&] {
                      return counted_executor{runs, 0, 0xB0000032u};
                  },
                  [&] {
                      return counted_executor{runs, 1, yvo_e_ok};
                  }),
              yvo_e_ok);
    EXPECT_EQ(yvo::query::detail::run_executors(
                  results,
                  [&] {
                      return counted_executor{runs, 2, yvo_e_alias_not_found};
                  },
                  [&] {
                      return counted_executor{runs, 3, yvo_e_ok};
                  }),
              yvo_e_alias_not_found);
    EXPECT_EQ(runs, (std::vector<int>{0, 1, 2}));
}

ast::parsed_statement parsed(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    EXPECT_FALSE(parse_query(slice{text}, statement, message)) << message;
    return statement;
}

client::node_client_base make_idle_handle()
{
    return client::node_client_base{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
}

struct cached_tables
{
    client::node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};

    explicit cached_tables(std::initializer_list<const char *> names)
    {
        for (const char * name : names)
            (void)handle.table_cache().add_table(compute_alias_id(name), kernel::ts_root{});
    }

    bool cached(const char * name)
    {
        return handle.table_cache().get_table(compute_alias_id(name), false) != nullptr;
    }
};

TEST(execute_request, table_changing_statements_evict_their_named_tables)
{
    {
        // Without a prepared transaction the executor refuses: the eviction
        // comes first all the same.
        cached_tables cache{"t1", "t2", "kept"};
        prerequest prepared;
        intermediate_results results;
        const auto statement = std::get<ast::parsed_drop_table>(parsed("DROP TABLE t1, t2"));
        EXPECT_EQ(execute_request(cache.handle, statement, prepared, results), yvo_e_internal_local);
        EXPECT_FALSE(cache.cached("t1"));
        EXPECT_FALSE(cache.cached("t2"));
        EXPECT_TRUE(cache.cached("kept"));
    }
    {
        cached_tables cache{"t", "u"};
        prerequest prepared;
        intermediate_results results;
        const auto statement = std::get<ast::parsed_alter_table>(parsed("ALTER TABLE t ADD x INT64"));
        EXPECT_EQ(execute_request(cache.handle, statement, prepared, results), yvo_e_internal_local);
        EXPECT_FALSE(cache.cached("t"));
        EXPECT_TRUE(cache.cached("u"));
    }
    {
        cached_tables cache{"trades"};
        prerequest prepared;
        intermediate_results results;
        const auto statement =
            std::get<ast::parsed_nuke>(parsed("NUKE BUCKET WITH OFFSET -360 FROM TABLE trades"));
        // The handle reaches no node: the table check fails.
        EXPECT_NE(execute_request(cache.handle, statement, prepared, results), yvo_e_ok);
        EXPECT_FALSE(cache.cached("trades"));
    }
}

// ORDERBOOK and SLIPPAGE are executed by their registered executors, whose
// rows are kept whole for the caller, also on a failure.
TEST(execute_request, market_statements_keep_the_rows_of_their_executor)
{
    auto handle = make_idle_handle();
    const auto run = [&](const auto & statement, yvo_error_t code) {
        prerequest prepared;
        intermediate_results results;
        results.errors.append_error("kept");
        EXPECT_EQ(execute_request(handle, statement, prepared, results), code);
        EXPECT_EQ(results.errors.messages, std::vector<std::string>{"kept"});
        EXPECT_EQ(results.statement_kind, statement_kind::none);
        ASSERT_TRUE(results.built_rows.has_value());
        EXPECT_TRUE(results.built_rows->column_names.empty());
        EXPECT_TRUE(results.built_rows->rows.empty());
    };
    run(test_support::orderbook_at_select_points(), yvo_e_not_implemented);
    run(test_support::slippage_of(0.0), yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID
