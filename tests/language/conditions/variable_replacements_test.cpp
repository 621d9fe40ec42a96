#include "language/conditions/variable_replacements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::aggregation_type;
using yvo::kernel::column_info;
using yvo::kernel::column_type;

conditional_expression column(std::string name)
{
    return identifier{std::move(name)};
}

native_function plain(std::string name)
{
    return {aggregation_type::none, identifier{std::move(name)}};
}

const conditional_expression & lhs(const conditional_expression & e)
{
    return std::visit(
        [](const auto & node) -> const conditional_expression & {
            if constexpr (requires { node.get().lhs; })
                return node.get().lhs;
            else if constexpr (requires { node.get().operand; })
                return node.get().operand;
            else
                throw std::logic_error("leaf");
        },
        e.base());
}

const conditional_expression & rhs(const conditional_expression & e)
{
    return std::visit(
        [](const auto & node) -> const conditional_expression & {
            if constexpr (requires { node.get().rhs; })
                return node.get().rhs;
            else
                throw std::logic_error("not binary");
        },
        e.base());
}

struct replacements : ::testing::Test
{
    function_columns columns{
        {plain("price"), {column_type::double_, 3, std::nullopt}},
        {plain("qty"), {column_type::int64, 4, std::nullopt}},
        {plain("sym"), {column_type::symbol, 5, std::string{"s1"}}},
        {plain("sym1"), {column_type::symbol, 6, std::string{"s1"}}},
        {plain("sym2"), {column_type::symbol, 7, std::string{"s2"}}},
        {{aggregation_type::sum, identifier{"volume"}}, {column_type::double_, 8, std::nullopt}},
        {plain("volume"), {column_type::double_, 9, std::nullopt}},
    };
    symbol_table_contents tables{{"s1", {{1, "abc"}}}, {"s2", {{2, "x"}}}};
};

TEST_F(replacements, nothing_known)
{
    const auto condition = make_condition(greater{}, column("price"), std::int64_t{10});
    const auto result = get_variable_replacements(condition, {}, tables);
    EXPECT_TRUE(result.replacements.empty());
    EXPECT_EQ(result.expression, condition);
    EXPECT_FALSE(result.status);
}

TEST_F(replacements, columns_and_aggregations)
{
    {
        const auto result = get_variable_replacements(
            make_condition(greater{}, column("price"), std::int64_t{10}), columns, tables);
        ASSERT_EQ(result.replacements.size(), 1u);
        EXPECT_EQ(result.replacements[0].column, 3u);
        EXPECT_EQ(result.replacements[0].slot, &lhs(result.expression));
        EXPECT_FALSE(result.replacements[0].symbol_table);
        EXPECT_EQ(result.replacements[0].symbols, nullptr);
    }
    {
        // The computed aggregation stands for itself; its column is not looked at.
        const auto result = get_variable_replacements(
            make_condition(greater{}, make_condition(aggregation_op{aggregation_type::sum}, column("volume")),
                           10.0),
            columns, tables);
        ASSERT_EQ(result.replacements.size(), 1u);
        EXPECT_EQ(result.replacements[0].column, 8u);
        EXPECT_EQ(result.replacements[0].slot, &lhs(result.expression));
    }
    {
        // Without the aggregation known, its column is.
        const auto result = get_variable_replacements(
            make_condition(greater{}, make_condition(aggregation_op{aggregation_type::max}, column("volume")),
                           1.0),
            columns, tables);
        ASSERT_EQ(result.replacements.size(), 1u);
        EXPECT_EQ(result.replacements[0].column, 9u);
        EXPECT_EQ(result.replacements[0].slot, &lhs(lhs(result.expression)));
    }
    {
        const auto result = get_variable_replacements(
            make_condition(greater{}, make_condition(plus{}, column("price"), column("qty")),
                           column("volume")),
            columns, tables);
        std::vector<std::uint64_t> order;
        for (const auto & r : result.replacements)
            order.push_back(r.column);
        EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 4, 9}));
    }
    {
        const auto result = get_variable_replacements(
            make_condition(equal{}, column("price"), column("unknown")), columns, tables);
        EXPECT_EQ(result.replacements.size(), 1u);
    }
}

TEST_F(replacements, lookup_retries)
{
    identifier qualified{"t", "price"};
    EXPECT_EQ(find_function(columns, aggregation_type::none, qualified)->second.index, 3u);
    identifier with_path{"t", "price"};
    with_path.json_path = {std::string{"a"}};
    EXPECT_EQ(find_function(columns, aggregation_type::none, with_path)->second.index, 3u);

    function_columns exact = columns;
    exact[{aggregation_type::none, with_path}] = {column_type::string, 20, std::nullopt};
    identifier bare_path{"price"};
    bare_path.json_path = {std::string{"a"}};
    exact[{aggregation_type::none, bare_path}] = {column_type::string, 21, std::nullopt};
    exact[{aggregation_type::none, identifier{"t", "price"}}] = {column_type::string, 22, std::nullopt};
    // t.price plus path, t.price, price plus path, price.
    EXPECT_EQ(find_function(exact, aggregation_type::none, with_path)->second.index, 20u);
    exact.erase({aggregation_type::none, with_path});
    EXPECT_EQ(find_function(exact, aggregation_type::none, with_path)->second.index, 22u);
    exact.erase({aggregation_type::none, identifier{"t", "price"}});
    EXPECT_EQ(find_function(exact, aggregation_type::none, with_path)->second.index, 21u);

    EXPECT_EQ(find_function(columns, aggregation_type::sum, identifier{"price"}), columns.end());
    EXPECT_EQ(find_function(columns, aggregation_type::none, identifier{"u", "nothing"}), columns.end());
}

TEST_F(replacements, symbols_where_texts_are_needed)
{
    const auto s1 = &tables.at("s1");
    const auto s2 = &tables.at("s2");
    const struct
    {
        const char * what;
        conditional_expression condition;
        std::vector<const symbol_table *> symbols;
    } cases[] = {
        {"equal to a text", make_condition(equal{}, column("sym"), std::string{"abc"}), {s1}},
        {"equal to a code", make_condition(equal{}, column("sym"), std::int64_t{12}), {nullptr}},
        {"code on the left", make_condition(not_equal{}, std::int64_t{12}, column("sym")), {nullptr}},
        {"IN codes",
         make_condition(in_{}, column("sym"),
                        condition_set<std::int64_t>{ordered_set<std::int64_t>::from({1, 2})}),
         {nullptr}},
        {"IN texts",
         make_condition(in_{}, column("sym"),
                        condition_set<std::string>{ordered_set<std::string>::from({"a", "b"})}),
         {s1}},
        {"IS NULL", make_condition(is_null{}, column("sym")), {nullptr}},
        {"concatenated", make_condition(concat{}, column("sym"), std::string{"x"}), {s1}},
        {"same table", make_condition(equal{}, column("sym"), column("sym1")), {nullptr, nullptr}},
        {"different tables", make_condition(equal{}, column("sym"), column("sym2")), {s1, s2}},
        {"bare column", column("sym"), {nullptr}},
        {"ordering", make_condition(less{}, column("sym"), std::string{"a"}), {s1}},
        {"NOT keeps the flag", make_condition(not_{}, column("sym")), {nullptr}},
        {"NOT under a comparison",
         make_condition(equal{}, make_condition(not_{}, column("sym")), true),
         {s1}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = get_variable_replacements(c.condition, columns, tables);
        std::vector<const symbol_table *> symbols;
        for (const auto & r : result.replacements) {
            symbols.push_back(r.symbols);
            EXPECT_EQ(r.symbol_table, std::optional<std::string>{r.column == 7 ? "s2" : "s1"});
        }
        EXPECT_EQ(symbols, c.symbols);
    }
}

// A replacement of the root follows the record when it moves.
TEST_F(replacements, root_slot_follows_the_record)
{
    auto result = get_variable_replacements(column("price"), columns, tables);
    ASSERT_EQ(result.replacements.size(), 1u);
    EXPECT_EQ(result.replacements[0].slot, &result.expression);
    auto moved = std::move(result);
    EXPECT_EQ(moved.replacements[0].slot, &moved.expression);
    replaceable_conditional_expression assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.replacements[0].slot, &assigned.expression);
    EXPECT_EQ(*assigned.replacements[0].slot, column("price"));
}

} // namespace YVO_FILE_ID
