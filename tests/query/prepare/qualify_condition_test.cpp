#include "query/prepare/qualify_condition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

conditional_expression col(std::string name)
{
    return identifier{std::move(name)};
}
conditional_expression col(std::string table, std::string name)
{
    return identifier{std::move(table), std::move(name)};
}
conditional_expression num(std::int64_t value)
{
    return value;
}
template <typename Tag> conditional_expression op(conditional_expression l, conditional_expression r)
{
    return make_condition(Tag{}, std::move(l), std::move(r));
}

table_map tables_of(std::vector<std::pair<std::string, std::vector<std::string>>> listing)
{
    table_map tables;
    for (auto & [name, columns] : listing) {
        merge_table(tables, make_alias(name), table_origin::from, make_alias(name));
        auto & info = tables.at(make_alias(name)).table_columns;
        for (const auto & column : columns)
            info.columns.emplace(column, kernel::column_info{});
    }
    return tables;
}

TEST(qualify_condition, one_table)
{
    const auto tables = tables_of({{"t", {"a", "b", "c"}}});
    struct qualify_case
    {
        conditional_expression condition;
        conditional_expression expected;
    };
    const std::vector<qualify_case> cases = {
        {op<and_>(op<equal>(col("a"), num(1)), op<greater>(col("b"), num(2))),
         op<and_>(op<equal>(col("t", "a"), num(1)), op<greater>(col("t", "b"), num(2)))},
        {op<and_>(op<equal>(col("a"), num(1)), op<equal>(col("zz"), num(2))),
         op<equal>(col("t", "a"), num(1))},
        {op<or_>(op<equal>(col("a"), num(1)), op<equal>(col("zz"), num(2))),
         op<equal>(col("t", "a"), num(1))},
        {op<equal>(col("zz"), num(2)), conditional_expression{true}},
        {make_condition(not_{}, col("zz")), conditional_expression{true}},
        {op<greater>(op<plus>(col("a"), col("zz")), num(1)), conditional_expression{true}},
        {op<greater>(col("$rowid"), num(10)), op<greater>(col("t", "$rowid"), num(10))},
        {op<equal>(col("$table"), conditional_expression{std::string{"t"}}),
         op<equal>(col("t", "$table"), conditional_expression{std::string{"t"}})},
        {op<or_>(op<greater>(col("$timestamp"), num(10)), op<equal>(col("a"), num(1))),
         op<or_>(op<greater>(col("t", "$timestamp"), num(10)), op<equal>(col("t", "a"), num(1)))},
        {op<equal>(num(1), num(1)), op<equal>(num(1), num(1))},
        {op<equal>(col("elsewhere", "q"), num(1)), op<equal>(col("elsewhere", "q"), num(1))},
        {op<equal>(col("Price"), num(1)), conditional_expression{true}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(qualify_condition(tables, c.condition), c.expected) << c.condition.print();
    EXPECT_FALSE(qualify_condition_for_table(make_alias("t"), tables.begin()->second.table_columns,
                                             op<equal>(col("zz"), num(2))));
    // No table: the condition as it is.
    const auto bare = op<equal>(col("zz"), num(2));
    EXPECT_EQ(qualify_condition(table_map{}, bare), bare);
}

TEST(qualify_condition, a_rebuilt_node_depends_on_the_columns_of_dropped_parts)
{
    const auto tables = tables_of({{"t", {"a", "b", "c"}}});
    auto condition = op<and_>(op<or_>(op<equal>(col("a"), num(1)), op<equal>(col("zz"), num(2))),
                              op<equal>(col("c"), num(3)));
    update_dependencies(condition);
    const auto qualified = qualify_condition(tables, condition);
    EXPECT_EQ(qualified, op<and_>(op<equal>(col("t", "a"), num(1)), op<equal>(col("t", "c"), num(3))));
    const auto dependencies = list_dependencies(qualified);
    EXPECT_EQ(dependencies,
              (dependency_list{identifier{"t", "a"}, identifier{"t", "c"}, identifier{"t", "zz"}}));
}

TEST(qualify_condition, several_tables)
{
    const auto tables = tables_of({{"t1", {"a", "x"}}, {"t2", {"b", "x"}}});
    EXPECT_EQ(qualify_condition(tables, op<equal>(col("x"), num(5))),
              op<and_>(op<equal>(col("t1", "x"), num(5)), op<equal>(col("t2", "x"), num(5))));
    EXPECT_EQ(qualify_condition(tables, op<or_>(op<equal>(col("a"), num(1)), op<equal>(col("b"), num(2)))),
              op<and_>(op<equal>(col("t1", "a"), num(1)), op<equal>(col("t2", "b"), num(2))));
    const auto t2b = op<equal>(col("t2", "b"), num(1));
    EXPECT_EQ(qualify_condition(tables, op<and_>(t2b, op<equal>(col("a"), num(2)))),
              op<and_>(op<and_>(t2b, op<equal>(col("t1", "a"), num(2))), t2b));
}

TEST(qualify_condition, in_sets_are_shared_and_json_paths_kept)
{
    const auto tables = tables_of({{"t", {"a"}}});
    const conditional_expression set = condition_set<std::int64_t>{ordered_set<std::int64_t>::from({2, 1})};
    const auto qualified = qualify_condition(tables, op<in_>(col("a"), set));
    const auto * in = get_binary<in_>(qualified);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(&std::get<condition_set<std::int64_t>>(in->rhs.base()).get(),
              &std::get<condition_set<std::int64_t>>(set.base()).get());
    identifier with_path{"a"};
    with_path.json_path.push_back(std::string{"k"});
    const auto path = qualify_condition(tables, op<equal>(conditional_expression{with_path}, num(1)));
    const auto & qualified_column = std::get<identifier>(get_binary<equal>(path)->lhs.base());
    EXPECT_EQ(qualified_column.qualifier, "t");
    EXPECT_EQ(qualified_column.json_path, with_path.json_path);
}

} // namespace YVO_FILE_ID
