#include "query/prepare/exclude_other_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

// t1 (a), t2 (b, c, x).
ast::table_info columns_of(std::vector<std::string> names)
{
    ast::table_info info;
    std::uint64_t index = 0;
    for (auto & name : names)
        info.columns.emplace(std::move(name), kernel::column_info{column_type::int64, index++, {}});
    return info;
}

conditional_expression col(const char * table, const char * name)
{
    return identifier{table, name};
}
conditional_expression bare(const char * name)
{
    return identifier{std::string{name}};
}
conditional_expression eq(conditional_expression l, std::int64_t r)
{
    return make_condition(equal{}, std::move(l), r);
}
conditional_expression both(conditional_expression l, conditional_expression r)
{
    return make_condition(and_{}, std::move(l), std::move(r));
}
conditional_expression either(conditional_expression l, conditional_expression r)
{
    return make_condition(or_{}, std::move(l), std::move(r));
}
const conditional_expression yes{true};

struct prune_case
{
    const char * what;
    conditional_expression condition;
    conditional_expression for_t1;
};

TEST(exclude_other_tables, pruning_for_one_table)
{
    const auto t1 = make_alias("t1");
    const ast::table_info columns = columns_of({"a"});
    const table_info::substitute_map none;
    const std::vector<prune_case> cases{
        {"AND", both(eq(col("t1", "a"), 1), eq(col("t2", "b"), 2)), both(eq(col("t1", "a"), 1), yes)},
        {"OR", either(eq(col("t1", "a"), 1), eq(col("t2", "b"), 2)), either(eq(col("t1", "a"), 1), yes)},
        {"both sides elsewhere", both(eq(col("t2", "b"), 2), eq(col("t2", "c"), 3)), yes},
        {"bare own column", eq(bare("a"), 1), eq(col("t1", "a"), 1)},
        {"bare other column", eq(bare("b"), 2), yes},
        {"lone bare column, even unknown", bare("b"), col("t1", "b")},
        {"lone column of another table", col("t2", "b"), col("t2", "b")},
        {"nothing to change", eq(col("t1", "a"), 1), eq(col("t1", "a"), 1)},
        // An excluded operand stops at its nearest AND or OR: the node that
        // holds it becomes true whole.
        {"arithmetic under a comparison",
         make_condition(greater{}, make_condition(plus{}, col("t2", "x"), std::int64_t{1}), std::int64_t{3}),
         yes},
        {"NOT", make_condition(not_{}, eq(col("t2", "b"), 2)), yes},
        {"AND with NOT", both(eq(col("t1", "a"), 1), make_condition(not_{}, eq(col("t2", "b"), 2))),
         both(eq(col("t1", "a"), 1), yes)},
        {"NOT over an AND naming another table",
         both(eq(bare("a"), 5), make_condition(not_{}, both(eq(col("t1", "a"), 1), eq(col("t2", "b"), 2)))),
         both(eq(col("t1", "a"), 5), yes)},
        {"nested AND and OR",
         either(both(eq(bare("a"), 1), eq(bare("c"), 2)), make_condition(not_{}, eq(bare("a"), 3))),
         either(both(eq(col("t1", "a"), 1), yes), make_condition(not_{}, eq(col("t1", "a"), 3)))},
        {"a bare column of another table as an AND operand", both(bare("b"), eq(bare("a"), 1)),
         both(yes, eq(col("t1", "a"), 1))},
    };
    for (const auto & c : cases) {
        const conditional_expression before = clone(c.condition);
        const auto pruned = exclude_other_tables(t1, columns, none, c.condition, other_columns::any_row);
        EXPECT_EQ(pruned, c.for_t1) << c.what << ": " << pruned.print();
        EXPECT_EQ(c.condition, before) << c.what << ": the input is never changed";
    }
    // For t2, the other side of the first case.
    EXPECT_EQ(exclude_other_tables(make_alias("t2"), columns_of({"b", "c", "x"}), none,
                                   both(eq(col("t1", "a"), 1), eq(col("t2", "b"), 2)),
                                   other_columns::any_row),
              both(yes, eq(col("t2", "b"), 2)));
}

// FROM t1, t2 lists the rows of both: a t1 row has no b, so b is NULL there,
// and the node's three-valued logic decides what that keeps (b > 2 nothing,
// NOT (b > 2) nothing, b IS NULL everything).
TEST(exclude_other_tables, columns_a_table_lacks_are_null_in_its_rows)
{
    const auto t1 = make_alias("t1");
    const ast::table_info columns = columns_of({"a"});
    const table_info::substitute_map none;
    const conditional_expression null{null_value{}};
    const auto is_null_of = [](conditional_expression operand) {
        return make_condition(is_null{}, std::move(operand));
    };
    const std::vector<prune_case> cases{
        {"comparison", make_condition(greater{}, bare("b"), std::int64_t{2}),
         make_condition(greater{}, null, std::int64_t{2})},
        {"qualified", eq(col("t2", "b"), 2), eq(null, 2)},
        {"NOT", make_condition(not_{}, eq(bare("b"), 2)), make_condition(not_{}, eq(null, 2))},
        {"IS NULL", is_null_of(bare("b")), is_null_of(null)},
        {"IS NOT NULL", make_condition(not_{}, is_null_of(bare("b"))),
         make_condition(not_{}, is_null_of(null))},
        {"OR", either(eq(bare("a"), 1), eq(bare("b"), 7)), either(eq(col("t1", "a"), 1), eq(null, 7))},
        {"arithmetic",
         make_condition(greater{}, make_condition(plus{}, col("t2", "x"), std::int64_t{1}), bare("a")),
         make_condition(greater{}, make_condition(plus{}, null, std::int64_t{1}), col("t1", "a"))},
        {"lone column", bare("b"), null},
        {"row time and table name are every table's",
         both(make_condition(greater{}, bare("$timestamp"), std::int64_t{0}), eq(bare("$table"), 1)),
         both(make_condition(greater{}, col("t1", "$timestamp"), std::int64_t{0}),
              eq(col("t1", "$table"), 1))},
    };
    for (const auto & c : cases) {
        const auto pruned = exclude_other_tables(t1, columns, none, c.condition, other_columns::null);
        EXPECT_EQ(pruned, c.for_t1) << c.what << ": " << pruned.print();
    }
}

TEST(exclude_other_tables, a_join_leaves_other_columns_to_their_table)
{
    EXPECT_EQ(other_columns_of(join_type::none), other_columns::null);
    for (const auto join : {join_type::left, join_type::right, join_type::full, join_type::time_ranges})
        EXPECT_EQ(other_columns_of(join), other_columns::any_row);
}

TEST(exclude_other_tables, found_sets_become_the_tables_own)
{
    const auto t1 = make_alias("t1");
    const ast::table_info columns = columns_of({"a"});
    const conditional_expression found =
        condition_set<std::int64_t>{ordered_set<std::int64_t>::from({1, 2, 3})};
    const conditional_expression literal = condition_set<std::int64_t>{ordered_set<std::int64_t>::from({9})};
    const conditional_expression condition =
        both(make_condition(in_{}, bare("a"), found), make_condition(in_{}, col("t1", "a"), literal));
    const auto * found_node =
        &std::get<condition_binary<in_>>(std::get<condition_binary<and_>>(condition.base()).get().lhs.base())
             .get()
             .rhs;
    table_info::substitute_map substitutes;
    const conditional_expression own = condition_set<std::int64_t>{ordered_set<std::int64_t>::from({2})};
    substitutes.emplace(found_node, own);
    EXPECT_EQ(
        exclude_other_tables(t1, columns, substitutes, condition, other_columns::null),
        both(make_condition(in_{}, col("t1", "a"), own), make_condition(in_{}, col("t1", "a"), literal)));
}

TEST(exclude_other_tables, a_very_long_or_chain)
{
    conditional_expression chain = eq(bare("a"), 0);
    for (std::int64_t i = 1; i < 50000; ++i)
        chain = either(std::move(chain), eq(col("t2", "b"), i));
    const auto pruned =
        exclude_other_tables(make_alias("t1"), columns_of({"a"}), {}, chain, other_columns::any_row);
    const auto * top = get_binary<or_>(pruned);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->rhs, yes);
    const auto nulls =
        exclude_other_tables(make_alias("t1"), columns_of({"a"}), {}, chain, other_columns::null);
    const auto * last = get_binary<or_>(nulls);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->rhs, eq(conditional_expression{null_value{}}, 49999));
}

TEST(get_variable_replacements, columns_by_name_give_their_symbol_tables)
{
    ast::table_info columns;
    columns.columns.emplace("sym", kernel::column_info{column_type::symbol, 0, "symbols"});
    columns.columns.emplace("x", kernel::column_info{column_type::int64, 1, {}});
    const auto replaced = get_variable_replacements(
        both(eq(bare("sym"), 1), make_condition(equal{}, col("t", "x"), std::int64_t{2})), columns, {});
    std::vector<std::string> tables;
    for (const auto & replacement : replaced.replacements)
        tables.push_back(replacement.symbol_table.value_or("-"));
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"-", "symbols"}));
}

TEST(native_function, the_table_id_takes_no_part_in_the_order)
{
    native_function left{aggregation_type::none, identifier{"t", "a"}};
    native_function right = left;
    right.column.qualifier_id = compute_alias_id("other");
    EXPECT_FALSE(left < right);
    EXPECT_FALSE(right < left);
    EXPECT_TRUE((native_function{aggregation_type::first, identifier{"z"}} <
                 native_function{aggregation_type::last, identifier{"a"}}));
}

} // namespace YVO_FILE_ID
