#include "query/prepare/expand_star.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

client_function item(expression node, std::string text)
{
    return client_function{std::move(node), {}, std::move(text)};
}
client_function column(std::string name)
{
    return item(identifier{name}, name);
}

void add_table(prerequest & prepared, const std::string & name,
               std::vector<std::pair<std::string, std::uint64_t>> columns, std::uint64_t flags = 1)
{
    merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(name));
    auto & info = prepared.tables.at(make_alias(name)).table_columns;
    info.flags = flags;
    for (const auto & [column_name, index] : columns)
        info.columns.emplace(column_name, kernel::column_info{{}, index, {}});
}

std::vector<std::string> texts(const prerequest & prepared)
{
    std::vector<std::string> out;
    for (const auto & f : prepared.client_functions)
        out.push_back(f.text + (f.hidden ? " (hidden)" : ""));
    return out;
}

std::vector<std::string> expand(ast::parsed_select & select, prerequest & prepared)
{
    EXPECT_EQ((expand_star{select, prepared}.execute()), yvo_e_ok);
    return texts(prepared);
}

TEST(expand_star, a_bare_star_puts_the_special_columns_first_and_orders_by_index)
{
    ast::parsed_select select;
    select.select_list = {column("*")};
    prerequest prepared;
    add_table(prepared, "t", {{"a", 1}, {"b", 0}});
    EXPECT_EQ(expand(select, prepared), (std::vector<std::string>{"$timestamp", "$table", "b", "a"}));

    prerequest general;
    add_table(general, "g", {{"a", 0}}, 0);
    EXPECT_EQ(expand(select, general), (std::vector<std::string>{"$table", "a"}));

    select.select_list = {column("a"), column("*"), column("b")};
    prerequest three;
    add_table(three, "t", {{"a", 0}, {"b", 1}, {"c", 2}});
    EXPECT_EQ(expand(select, three), (std::vector<std::string>{"$timestamp", "$table", "a", "b", "c"}));

    select.select_list = {column("$table"), column("*")};
    prerequest table_first;
    add_table(table_first, "t", {{"a", 0}});
    EXPECT_EQ(expand(select, table_first), (std::vector<std::string>{"$timestamp", "$table", "a"}));
}

TEST(expand_star, two_tables_with_and_without_a_join)
{
    ast::parsed_select select;
    select.select_list = {column("*")};
    prerequest plain;
    add_table(plain, "t1", {{"x", 0}});
    add_table(plain, "t2", {{"x", 0}});
    EXPECT_EQ(expand(select, plain), (std::vector<std::string>{"$timestamp", "$table", "x"}));

    select.from.type = join_type::left;
    prerequest joined;
    add_table(joined, "t1", {{"x", 0}});
    add_table(joined, "t2", {{"x", 0}});
    EXPECT_EQ(expand(select, joined), (std::vector<std::string>{"$timestamp", "$table", "t1.x", "t2.x"}));
}

TEST(expand_star, aggregations_qualified_stars_and_stars_that_match_nothing)
{
    ast::parsed_select select;
    select.select_list = {
        item(make_unary(aggregation_op{aggregation_type::count}, expression{identifier{"*"}}), "count(*)"),
        item(identifier{"t9", "*"}, "t9.*"), item(identifier{"*", "*"}, "*.*"),
        item(identifier{"*", "b"}, "*.b")};
    prerequest prepared;
    add_table(prepared, "t", {{"a", 0}, {"b", 1}});
    EXPECT_EQ(expand(select, prepared), (std::vector<std::string>{"count(a)", "count(b)", "t.b"}));

    ast::parsed_select empty;
    prepared.client_functions = {column("kept")};
    EXPECT_EQ(expand(empty, prepared), (std::vector<std::string>{"kept"}));
}

TEST(expand_star, sub_selects_bring_their_outer_columns_hidden)
{
    ast::parsed_select select;
    sub_select reading{{}, "other", identifier{"t", "start"}, identifier{"t", "$timestamp"}};
    select.select_list = {item(expression{variant::recursive_wrapper<sub_select>{reading}}, "(SELECT ...)"),
                          column("start")};
    prerequest prepared;
    add_table(prepared, "t", {{"start", 0}});
    EXPECT_EQ(expand(select, prepared),
              (std::vector<std::string>{"t.start (hidden)", "$timestamp (hidden)", "(SELECT ...)", "start"}));
}

} // namespace YVO_FILE_ID
