#include "query/prepare/expression_column_category.hpp"

#include "language/parse/json_path.hpp"
#include "query/support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using category = expression_column_category;

expression col(std::string name)
{
    return identifier{std::move(name)};
}

TEST(expression_column_category, fold_follows_the_whole_table)
{
    using enum expression_column_category;
    constexpr std::array all{none, timestamp, table, constant, column, sub_select};
    // Row a, column b.
    constexpr category expected[6][6] = {
        {none, timestamp, table, none, column, sub_select},
        {none, timestamp, table, timestamp, column, sub_select},
        {none, timestamp, table, table, column, sub_select},
        {none, timestamp, table, constant, column, sub_select},
        {column, column, column, column, column, column},
        {sub_select, sub_select, sub_select, sub_select, column, sub_select},
    };
    for (std::size_t a = 0; a < all.size(); ++a)
        for (std::size_t b = 0; b < all.size(); ++b)
            EXPECT_EQ(fold_expression_column_category(all[a], all[b]), expected[a][b]) << a << " with " << b;
    static_assert(static_cast<int>(sub_select) == 5 && static_cast<int>(none) == 0);
}

TEST(expression_column_category, expressions_classify_bottom_up)
{
    const auto sub =
        test_support::parse_select("SELECT (SELECT max(v) FROM u IN RANGE(2024-01-01, +1d)) FROM t")
            .select_list.front()
            .expression;
    ASSERT_EQ(sub.index(), std::variant_size_v<expression_variant> - 1);
    const struct
    {
        expression node;
        category kind;
    } cases[] = {
        {std::int64_t{1}, category::constant},
        {make_binary(times{}, 2.5, std::int64_t{2}), category::constant},
        {std::string{"a"}, category::constant},
        {make_binary(plus{}, col("$timestamp"), std::int64_t{1}), category::timestamp},
        {make_binary(equal{}, col("$timestamp"), col("$table")), category::table},
        {make_binary(equal{}, col("$table"), col("$timestamp")), category::timestamp},
        {expression{identifier{"t", "$timestamp"}}, category::column},
        {col("$api_version"), category::constant},
        {col("$server_version"), category::constant},
        {make_unary(aggregation_op{aggregation_type::sum}, col("x")), category::column},
        {make_unary(aggregation_op{aggregation_type::count}, col("$timestamp")), category::timestamp},
        {sub, category::sub_select},
        {make_binary(plus{}, sub, std::int64_t{1}), category::sub_select},
        {make_binary(plus{}, sub, col("$timestamp")), category::sub_select},
        {make_binary(plus{}, sub, col("x")), category::column},
        {make_ternary(conditional{}, col("$table"), col("x"), sub), category::column},
        {make_ternary(conditional{}, col("x"), col("$table"), col("$table")), category::column},
    };
    for (const auto & c : cases)
        EXPECT_EQ(column_category(c.node), c.kind) << c.node.print();
}

TEST(client_function, a_bare_column_is_named_as_it_prints)
{
    const auto json = [](std::string table, std::string name, json_path path) {
        identifier column =
            table.empty() ? identifier{std::move(name)} : identifier{std::move(table), std::move(name)};
        column.json_path = std::move(path);
        return column;
    };
    const struct
    {
        identifier column;
        std::string name;
    } cases[] = {
        {identifier{"close"}, "close"},
        {identifier{"t", "close"}, "t.close"},
        {json("", "doc", {std::string{"a"}}), "doc::JSON->>'a'"},
        {json("", "doc", {std::string{"a"}, std::int32_t{2}}), "doc::JSON->'a'->>2"},
        {json("t", "doc", {std::string{"a"}, std::string{"b"}}), "t.doc::JSON->'a'->>'b'"},
        {identifier{"$timestamp"}, "$timestamp"},
    };
    for (const auto & c : cases) {
        const client_function item{c.column};
        EXPECT_EQ(item.text, c.name);
        EXPECT_TRUE(item.alias.empty());
        EXPECT_FALSE(item.column_index.has_value());
        EXPECT_FALSE(item.hidden);
        const auto * held = std::get_if<identifier>(&item.expression.base());
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(*held, c.column);
    }
}

} // namespace YVO_FILE_ID
