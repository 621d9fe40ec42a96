#include "query/runner/query_entry.hpp"

#include "language/parse/parse_query.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/runner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

struct three_nodes
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};

    // "$query" as the handle holds it; nothing when unset (or disabled).
    std::optional<std::string> query_property()
    {
        std::string value;
        if (handle->properties().get_property("$query", value) != yvo_e_ok) return std::nullopt;
        return value;
    }
};

TEST(query_property, holds_the_text_without_a_final_zero_and_only_while_enabled)
{
    three_nodes cluster;
    cluster.handle->set_user_properties_query_string(slice{std::string_view{"SELECT 1"}});
    EXPECT_EQ(cluster.query_property(), std::nullopt) << "properties are off on a new handle";

    cluster.handle->properties().set_enabled(true);
    const std::string with_zero{"SELECT a FROM t\0", 16};
    cluster.handle->set_user_properties_query_string(slice{std::string_view{with_zero}});
    EXPECT_EQ(cluster.query_property(), "SELECT a FROM t");
    cluster.handle->set_user_properties_query_string(slice{});
    EXPECT_EQ(cluster.query_property(), std::nullopt);
}

// The parser's own report for a text.
std::string report_of(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    EXPECT_TRUE(parse_query(slice{text}, statement, message));
    return message;
}

TEST(parse_and_run_query, a_text_that_does_not_parse_hands_out_the_parser_report)
{
    three_nodes cluster;
    cluster.handle->properties().set_enabled(true);
    const std::string text = "SELECT a FROM t LIMIT x";
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(parse_and_run_query(*cluster.handle, slice{std::string_view{text}}, &result),
              yvo_e_invalid_query);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->row_count, 0u);
    EXPECT_EQ(result->column_count, 0u);
    const std::string message{result->error_message.data, result->error_message.length};
    EXPECT_EQ(message, report_of(text));
    EXPECT_TRUE(message.starts_with("At line 1: expected max_rows_count.")) << message;
    EXPECT_STREQ(cluster.handle->objects().find(result).label, query_result_label);
    EXPECT_EQ(cluster.query_property(), std::nullopt) << "removed on the way out";
    cluster.handle->objects().release(result);
}

TEST(parse_and_run_query, a_failing_statement_leaves_no_query_property)
{
    three_nodes cluster;
    cluster.handle->properties().set_enabled(true);
    // Every statement kind is built: an INSERT ... SELECT from a table that
    // does not exist fails in its preparation.
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(parse_and_run_query(*cluster.handle, slice{std::string_view{"INSERT INTO n SELECT a FROM t"}},
                                  &result),
              yvo_e_alias_not_found);
    if (result != nullptr) cluster.handle->objects().release(result);
    EXPECT_EQ(cluster.query_property(), std::nullopt);
}

TEST(parse_and_run_query, validation_and_splitting_prepare_a_select)
{
    three_nodes cluster;
    // The preparation runs to the column listing, which finds no table t.
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(parse_and_validate_query(*cluster.handle, slice{std::string_view{"SELECT a FROM t"}}, &result),
              yvo_e_alias_not_found);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->row_count, 0u);
    EXPECT_EQ(std::string(result->error_message.data, result->error_message.length),
              "Could not find table 't'.\nCould not list table columns.");
    cluster.handle->objects().release(result);
    std::vector<std::string> texts;
    EXPECT_EQ(parse_and_split_query(*cluster.handle, slice{std::string_view{"SELECT a FROM t"}}, texts),
              yvo_e_alias_not_found);
    EXPECT_EQ(parse_and_split_query(*cluster.handle, slice{std::string_view{"SELECT"}}, texts),
              yvo_e_invalid_query);
    EXPECT_TRUE(texts.empty());
}

TEST(parse_and_run_query_find, an_unparsable_expression_leaves_the_list_alone)
{
    three_nodes cluster;
    client::aliases_list aliases;
    kernel::search_result earlier;
    earlier.alias = buffer{slice{std::string_view{"earlier"}}};
    (void)aliases.add_unsorted({&earlier, 1});
    std::string reasons;
    EXPECT_EQ(
        parse_and_run_query_find(*cluster.handle, slice{std::string_view{"FIND(nothing"}}, aliases, reasons),
        yvo_e_invalid_query);
    EXPECT_EQ(aliases.size(), 1u);
    EXPECT_TRUE(reasons.starts_with("expected ")) << reasons;
    // A FIND that parses runs and replaces the list: no entry carries the tag.
    EXPECT_EQ(
        parse_and_run_query_find(*cluster.handle, slice{std::string_view{"FIND(tag='a')"}}, aliases, reasons),
        yvo_e_ok);
    EXPECT_EQ(aliases.size(), 0u);
    EXPECT_EQ(reasons, "");
}

// What a refused FIND says reaches the caller: a type alone names no entry
// to start from.
TEST(parse_and_run_query_find, a_refused_expression_gives_its_reasons)
{
    three_nodes cluster;
    client::aliases_list aliases;
    std::string reasons;
    EXPECT_EQ(
        parse_and_run_query_find(*cluster.handle, slice{std::string_view{"find(type=ts)"}}, aliases, reasons),
        yvo_e_invalid_query);
    EXPECT_EQ(reasons, "FIND requests must contain at least one of: literal tag, prefix, suffix.");
}

} // namespace YVO_FILE_ID
