#include "query/prepare/set_pivot.hpp"

#include "query/support/expression_trees.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;
using kernel::column_type;

expression sum(expression l, expression r)
{
    return make_binary(plus{}, std::move(l), std::move(r));
}

struct pivot_select
{
    ast::parsed_select statement;
    prerequest prepared;

    void add_table(const char * name, std::vector<std::string> columns)
    {
        merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(name));
        std::uint64_t index = 0;
        for (auto & column : columns)
            prepared.tables.at(make_alias(name))
                .table_columns.columns.emplace(std::move(column),
                                               kernel::column_info{column_type::int64, index++, {}});
    }
    void select(expression tree, std::string alias = {})
    {
        const std::string text = alias.empty() ? tree.print() : tree.print() + " AS " + alias;
        prepared.client_functions.emplace_back(std::move(tree), std::move(alias), text);
    }
    // `written` is the item as the query wrote it; its printed form by default.
    void pivot_on(expression tree, std::string alias = {}, std::string written = {})
    {
        const std::string text = written.empty() ? tree.print() : written;
        statement.pivot = client_function{std::move(tree), std::move(alias), text};
    }
    yvo_error_t run() { return set_pivot{statement, prepared}.execute(); }
    std::string trace() const { return prepared.errors.concat_errors(); }
};

std::vector<std::string> pivoted(const prerequest & prepared)
{
    std::vector<std::string> texts;
    for (const auto & item : prepared.pivot_expressions)
        texts.push_back(item.name + "=" + item.expression.print());
    return texts;
}

TEST(set_pivot, without_pivot_nothing_changes)
{
    pivot_select s;
    s.add_table("t", {"a"});
    s.select(col("a"));
    EXPECT_EQ(s.run(), yvo_e_ok);
    EXPECT_FALSE(s.prepared.pivot);
    EXPECT_TRUE(s.prepared.pivot_expressions.empty());
}

TEST(set_pivot, found_through_an_alias_or_an_equal_unnamed_item)
{
    pivot_select s;
    s.add_table("t", {"a", "b", "c"});
    s.select(sum(col("a"), col("b")), "x");
    s.select(col("c"), "cc");
    s.select(std::int64_t{1});
    s.pivot_on(col("x"));
    ASSERT_EQ(s.run(), yvo_e_ok) << s.trace();
    ASSERT_TRUE(s.prepared.pivot);
    EXPECT_EQ(s.prepared.pivot->name, "x");
    EXPECT_EQ(s.prepared.pivot->expression.print(), sum(col("a"), col("b")).print());
    // The pivot item itself and the constant are not spread.
    EXPECT_EQ(pivoted(s.prepared), (std::vector<std::string>{"cc=c"}));

    pivot_select unnamed;
    unnamed.add_table("t", {"a", "b"});
    unnamed.select(col("b"));
    unnamed.select(sum(col("a"), col("b")));
    unnamed.pivot_on(sum(col("a"), col("b")), "", "a + b");
    ASSERT_EQ(unnamed.run(), yvo_e_ok) << unnamed.trace();
    EXPECT_EQ(unnamed.prepared.pivot->name, "a + b");
    EXPECT_EQ(pivoted(unnamed.prepared), (std::vector<std::string>{"=b"}));
}

TEST(set_pivot, refusals_without_a_join)
{
    struct refusal
    {
        const char * what;
        expression selected;
        std::string alias;
        expression pivot;
        std::string pivot_alias;
        std::string written;
        std::string message;
    };
    const std::vector<refusal> cases{
        {"AS in PIVOT", col("x"), "", col("x"), "z", "x AS z", "Cannot use AS in PIVOT clause."},
        {"an aliased item matches only a bare name", sum(col("x"), col("d")), "v", sum(col("x"), col("d")),
         "", "x + d", "PIVOT column must be selected (see 'x + d')."},
        {"not selected", col("x"), "", col("d"), "", "d", "PIVOT column must be selected (see 'd')."},
    };
    for (const auto & c : cases) {
        pivot_select s;
        s.add_table("t", {"x", "d"});
        s.select(c.selected, c.alias);
        s.pivot_on(c.pivot, c.pivot_alias, c.written);
        EXPECT_EQ(s.run(), yvo_e_invalid_query) << c.what;
        EXPECT_EQ(s.trace(), c.message) << c.what;
        EXPECT_FALSE(s.prepared.pivot) << c.what;
        EXPECT_TRUE(s.prepared.pivot_expressions.empty()) << c.what;
    }
}

TEST(set_pivot, under_a_join_the_one_table_with_the_column_binds_it)
{
    pivot_select s;
    s.statement.from.type = join_type::left;
    s.add_table("t1", {"a"});
    s.add_table("t2", {"a", "c"});
    s.select(identifier{"t1", "a"});
    s.pivot_on(col("c"));
    ASSERT_EQ(s.run(), yvo_e_ok);
    ASSERT_TRUE(s.prepared.pivot);
    const auto & bound = std::get<identifier>(s.prepared.pivot->expression.base());
    EXPECT_EQ(bound, (identifier{"t2", "c"}));
    EXPECT_EQ(bound.qualifier_id, compute_alias_id("t2"));
    EXPECT_EQ(s.trace(), "Could not find column 'c' in table 't1'.") << "left although the pass succeeds";
    EXPECT_EQ(pivoted(s.prepared), (std::vector<std::string>{"=t1.a"}));

    pivot_select both;
    both.statement.from.type = join_type::left;
    both.add_table("t1", {"c"});
    both.add_table("t2", {"c"});
    both.pivot_on(col("c"));
    EXPECT_EQ(both.run(), yvo_e_invalid_query);
    EXPECT_EQ(both.trace(), "Ambiguous PIVOT column (see 'c').");
    EXPECT_FALSE(both.prepared.pivot);

    pivot_select neither;
    neither.statement.from.type = join_type::left;
    neither.add_table("t1", {"a"});
    neither.add_table("t2", {"b"});
    // Only the first column each table lacks is reported.
    neither.pivot_on(sum(col("c"), col("d")), "", "c + d");
    EXPECT_EQ(neither.run(), yvo_e_invalid_query);
    EXPECT_EQ(neither.trace(), "Could not find column 'c' in table 't1'.\n"
                               "Could not find column 'c' in table 't2'.\n"
                               "PIVOT column must be selected (see 'c + d').");
}

TEST(set_pivot, special_columns_and_key_when_qualifying)
{
    pivot_select s;
    s.add_table("t", {"$key", "a"});
    const auto & entry = *s.prepared.tables.begin();
    error_trace trace;
    const auto timestamp = query::detail::qualify_for_table(identifier{"$timestamp"}, entry, trace);
    ASSERT_TRUE(timestamp);
    EXPECT_EQ(std::get<identifier>(timestamp->base()), identifier{"$timestamp"});
    const auto key =
        query::detail::qualify_for_table(make_unary(negation{}, identifier{"$key"}), entry, trace);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->print(), make_unary(negation{}, identifier{"t", "$key"}).print());

    pivot_select without_key;
    without_key.add_table("u", {"a"});
    EXPECT_FALSE(
        query::detail::qualify_for_table(identifier{"$key"}, *without_key.prepared.tables.begin(), trace));
    EXPECT_EQ(trace.concat_errors(), "Could not find column '$key' in table 'u'.");
    EXPECT_TRUE(query::detail::mentions_any_table(identifier{"u", "zz"}, without_key.prepared.tables));
    EXPECT_FALSE(query::detail::mentions_any_table(identifier{"v", "a"}, without_key.prepared.tables));
    EXPECT_FALSE(
        query::detail::mentions_any_table(sum(std::int64_t{1}, col("zz")), without_key.prepared.tables));
}

} // namespace YVO_FILE_ID
