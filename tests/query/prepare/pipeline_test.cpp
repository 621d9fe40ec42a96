#include "query/prepare/pipeline.hpp"

#include "client/support/log_capture.hpp"
#include "language/parse/parse_query.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/pending_passes.hpp"
#include "query/prepare/prepare_prerequest.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

// A pass that records its run and answers a fixed code.
struct recorded_pass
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

TEST(run_pipeline, a_severe_code_stops_and_an_informational_one_does_not)
{
    constexpr yvo_error_t informational = 0xB0000032u;
    const struct
    {
        const char * what;
        std::vector<yvo_error_t> codes;
        std::vector<int> ran;
        yvo_error_t result;
    } cases[] = {
        {"all succeed", {0, 0, 0}, {0, 1, 2}, yvo_e_ok},
        {"informational goes on and is replaced", {informational, 0, 0}, {0, 1, 2}, yvo_e_ok},
        {"informational last is returned", {0, 0, informational}, {0, 1, 2}, informational},
        {"a warning stops", {0, yvo_e_alias_not_found, 0}, {0, 1}, yvo_e_alias_not_found},
        {"an error stops at once", {yvo_e_invalid_query, 0, 0}, {0}, yvo_e_invalid_query},
        {"a severe last code is returned", {0, 0, yvo_e_internal_local}, {0, 1, 2}, yvo_e_internal_local},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        std::vector<int> runs;
        const auto pass = [&](int i) { return [&, i] { return recorded_pass{runs, i, c.codes[i]}; }; };
        EXPECT_EQ(run_pipeline(prepared, statement_kind::delete_rows, pass(0), pass(1), pass(2)), c.result)
            << c.what;
        EXPECT_EQ(runs, c.ran) << c.what;
        EXPECT_EQ(prepared.statement_kind, statement_kind::delete_rows);
    }
}

struct throwing_pass
{
    yvo_error_t execute() const { throw std::runtime_error("boom"); }
};

struct foreign_exception
{
};

struct throwing_foreign_pass
{
    yvo_error_t execute() const { throw foreign_exception{}; }
};

TEST(run_pipeline, a_standard_exception_becomes_an_internal_failure_with_one_record)
{
    client::test_support::log_capture logs;
    prerequest prepared;
    std::vector<int> runs;
    const yvo_error_t code = run_pipeline(
        prepared, statement_kind::select,
        [&] {
            return recorded_pass{runs, 0, yvo_e_ok};
        },
        [] { return throwing_pass{}; },
        [&] {
            return recorded_pass{runs, 2, yvo_e_ok};
        });
    EXPECT_EQ(code, yvo_e_internal_local);
    EXPECT_EQ(runs, std::vector<int>{0});
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"exception caught during prerequest building: boom"});

    EXPECT_THROW(run_pipeline(prepared, statement_kind::select, [] { return throwing_foreign_pass{}; }),
                 foreign_exception);
}

TEST(run_pipeline, a_pending_pass_stops_the_pipeline_before_any_pass_runs)
{
    prerequest prepared;
    std::vector<int> runs;
    const yvo_error_t code = run_pipeline(
        prepared, statement_kind::trim_table,
        [&] {
            return recorded_pass{runs, 0, yvo_e_ok};
        },
        [&] { return pending_pass<"not_built">{prepared}; });
    EXPECT_EQ(code, yvo_e_not_implemented);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(prepared.statement_kind, statement_kind::trim_table);
}

// A parsed statement of the given text.
ast::parsed_statement parsed(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    const auto code = parse_query(slice{text}, statement, message);
    EXPECT_FALSE(code) << text << ": " << message;
    return statement;
}

struct cluster_and_handle
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};

    // Prepares the statement into a fresh prerequest.
    yvo_error_t prepare(const ast::parsed_statement & statement, prerequest & prepared)
    {
        return std::visit(
            [&](const auto & s) -> yvo_error_t {
                if constexpr (requires { prepare_prerequest(*handle, s, prepared); })
                    return prepare_prerequest(*handle, s, prepared);
                else
                    return 0xFFFFFFFFu;
            },
            statement);
    }
};

TEST(prepare_prerequest, statements_without_passes_succeed_at_once_with_their_code)
{
    cluster_and_handle cluster;
    const struct
    {
        const char * text;
        statement_kind kind;
    } cases[] = {
        {"DROP USER_PROPERTY a", statement_kind::drop_user_properties},
        {"NUKE BUCKET WITH ID 'b1'", statement_kind::nuke},
        {"PUT BLOB e 'abc'", statement_kind::put},
        {"SET USER_PROPERTY a = 'b'", statement_kind::set_user_properties},
    };
    const std::size_t before = cluster.nodes.requests().size();
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(cluster.prepare(parsed(c.text), prepared), yvo_e_ok) << c.text;
        EXPECT_EQ(prepared.statement_kind, c.kind) << c.text;
        EXPECT_FALSE(prepared.transaction.has_value());
        EXPECT_TRUE(prepared.errors.messages.empty());
    }
    EXPECT_EQ(cluster.nodes.requests().size(), before);
}

TEST(prepare_prerequest, create_table_answers_with_the_duplicate_check_alone)
{
    cluster_and_handle cluster;
    const std::size_t before = cluster.nodes.requests().size();
    prerequest twice;
    EXPECT_EQ(cluster.prepare(parsed("CREATE TABLE t (a INT64, b DOUBLE, a STRING)"), twice),
              yvo_e_invalid_query);
    EXPECT_EQ(twice.statement_kind, statement_kind::create_table);
    EXPECT_EQ(twice.errors.messages, std::vector<std::string>{"The 1st and 3rd columns are the same ('a')."});
    prerequest once;
    EXPECT_EQ(cluster.prepare(parsed("CREATE TABLE t (a INT64, b DOUBLE)"), once), yvo_e_ok);
    EXPECT_FALSE(once.transaction.has_value()) << "no transaction";
    EXPECT_TRUE(once.tables.empty());
    EXPECT_EQ(cluster.nodes.requests().size(), before);
}

TEST(prepare_prerequest, statements_on_tables_run_their_find_and_table_passes)
{
    cluster_and_handle cluster;
    const struct
    {
        const char * text;
        statement_kind kind;
        yvo_error_t code;
        std::vector<std::string> messages;
    } cases[] = {
        {"SELECT a FROM t",
         statement_kind::select,
         yvo_e_alias_not_found,
         {"Could not find table 't'.", "Could not list table columns."}},
        {"DROP TABLE t", statement_kind::drop_table, yvo_e_ok, {}},
        {"SHOW TABLE t", statement_kind::show_table, yvo_e_ok, {}},
        {"SHOW GRANTS ON t", statement_kind::show_grants, yvo_e_ok, {}},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(cluster.prepare(parsed(c.text), prepared), c.code) << c.text;
        EXPECT_EQ(prepared.statement_kind, c.kind) << c.text;
        EXPECT_TRUE(prepared.transaction.has_value()) << c.text;
        EXPECT_EQ(prepared.errors.messages, c.messages) << c.text;
        EXPECT_EQ(prepared.tables.size(), 1u) << c.text;
    }
}

TEST(prepare_prerequest, an_insert_from_a_select_is_prepared_as_the_select_and_keeps_no_message)
{
    cluster_and_handle cluster;
    prerequest prepared;
    prepared.errors.append_error("left over");
    EXPECT_EQ(cluster.prepare(parsed("INSERT INTO t SELECT a FROM u"), prepared), yvo_e_alias_not_found);
    EXPECT_EQ(prepared.statement_kind, statement_kind::select);
    EXPECT_TRUE(prepared.errors.messages.empty());
}

TEST(error_trace, appends_copies_and_joins)
{
    error_trace trace;
    EXPECT_EQ(trace.concat_errors(), "");
    trace.append_error("");
    EXPECT_TRUE(trace.messages.empty()) << "an empty fixed text is not kept";
    trace.append_error("Could not find column '{}'.", "x");
    trace.append_error("{}", "");
    EXPECT_EQ(trace.messages.size(), 2u) << "a formatted text is kept even when empty";
    error_trace other;
    other.append_error("second");
    trace.copy_error_trace(other);
    EXPECT_EQ(trace.concat_errors(), "Could not find column 'x'.\n\nsecond");
    EXPECT_EQ(other.messages.size(), 1u);
}

} // namespace YVO_FILE_ID
