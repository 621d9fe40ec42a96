// The nesting limit counts the levels a user writes (parentheses of every
// kind, signs, NOT, IF), and the deepest statements it lets through, like
// the longest operator chains, are parsed, lowered, printed, compared and
// dropped within the stack a caller's thread may have.

#include "language/conditions/reduce.hpp"
#include "language/grammar/expression.hpp"
#include "language/parse/junction_chains.hpp"
#include "language/parse/tree_fold.hpp"
#include "statement_test_support.hpp"
#include "support/small_stack.hpp"

#include <algorithm>
#include <functional>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::caret_column;
using testing::expected;
using testing::failure_of;

constexpr int limit = grammar::parse_context::max_depth;

std::string repeated(std::string_view text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// A statement nesting `levels` levels of one kind; each level opens where
// `opener` is written, at `marker` within it. The signs of a list: the list
// takes one level, and the lowering refuses all but the simplest of them
// (the nesting limit still ends the parse first).
struct nesting_shape
{
    const char * what;
    std::function<std::string(int levels)> statement;
    std::string_view opener;
    std::size_t marker = 0;
    bool signs_of_a_list = false;
};

std::vector<nesting_shape> shapes()
{
    return {
        {"parentheses",
         [](int n) { return "SELECT " + repeated("(", n) + "a" + repeated(")", n) + " FROM t"; }, "("},
        {"calls", [](int n) { return "SELECT " + repeated("exp(", n) + "a" + repeated(")", n) + " FROM t"; },
         "exp(", 3},
        {"aggregations",
         [](int n) { return "SELECT " + repeated("sum(", n) + "a" + repeated(")", n) + " FROM t"; }, "sum(",
         3},
        {"minus signs", [](int n) { return "SELECT " + repeated("-", n) + "a FROM t"; }, "-"},
        {"plus signs", [](int n) { return "SELECT " + repeated("+ ", n) + "a FROM t"; }, "+ "},
        {"NOT", [](int n) { return "SELECT a FROM t WHERE " + repeated("NOT ", n) + "a"; }, "NOT "},
        {"IF",
         [](int n) {
             return "SELECT " + repeated("IF a THEN ", n) + "b" + repeated(" ELSE c", n) + " FROM t";
         },
         "IF "},
        {"sub-selects",
         [](int n) {
             return "SELECT " + repeated("(SELECT ", n) + "a" + repeated(" FROM u IN RANGE(2020, +1d))", n) +
                    " FROM t";
         },
         "(SELECT"},
        {"conditions in parentheses",
         [](int n) { return "SELECT a FROM t WHERE a = 1" + repeated(" AND (a = 1", n) + repeated(")", n); },
         "("},
        {"BETWEEN bounds",
         [](int n) {
             return "SELECT a FROM t WHERE a" + repeated(" BETWEEN (a", n) + repeated(") AND 1", n);
         },
         "("},
        {"signs in a list",
         [](int n) { return "SELECT a FROM t WHERE a IN (" + repeated("-", n - 1) + "1)"; }, "-", 0, true},
    };
}

TEST(nesting, counts_the_levels_a_user_writes)
{
    for (const auto & shape : shapes()) {
        SCOPED_TRACE(shape.what);
        const std::string deepest = shape.statement(limit);
        if (shape.signs_of_a_list)
            EXPECT_NE(failure_of(deepest), expected(grammar::parse_context::too_deep));
        else
            testing::parse_as<ast::parsed_select>(deepest);

        // One more level is refused where it opens: the last opener of a
        // list of signs, else the one after `limit` others.
        const std::string deeper = shape.statement(limit + 1);
        EXPECT_EQ(failure_of(deeper), expected(grammar::parse_context::too_deep));
        std::size_t at = 0;
        for (int i = 0; i <= limit - (shape.signs_of_a_list ? 1 : 0); ++i)
            at = deeper.find(shape.opener, i == 0 ? 0 : at + 1);
        EXPECT_EQ(caret_column(deeper), at + shape.marker);
    }
}

// What a statement holds that the passes after parsing walk: its conditions
// and the expressions of its select list, printed, compared with a copy and
// dropped.
void walk(const ast::parsed_statement & statement)
{
    const auto * select = std::get_if<ast::parsed_select>(&statement);
    if (select == nullptr) return;
    for (const auto & item : select->select_list)
        EXPECT_FALSE(item.expression.print().empty());
    const conditional_expression copy = select->where;
    EXPECT_FALSE(copy.print().empty());
    EXPECT_TRUE(copy == select->where);
}

TEST(nesting, deepest_statements_run_on_a_small_stack)
{
    struct deep_statement
    {
        std::string what;
        std::string text;
        bool accepted = true;
    };
    std::vector<deep_statement> statements;
    for (const auto & shape : shapes())
        statements.push_back({shape.what, shape.statement(limit), !shape.signs_of_a_list});
    // Chains are as long as the expression depth allows.
    const int chain = grammar::max_expression_depth - 1;
    statements.push_back({"an operator chain", "SELECT a" + repeated("+a", chain) + " FROM t"});
    statements.push_back(
        {"a chain of conditions", "SELECT a FROM t WHERE a = 1" + repeated(" OR a = 1", chain / 2)});
    statements.push_back({"chains in parentheses", "SELECT " + repeated("(", limit - 1) + "a" +
                                                       repeated("+a", chain - 3 * limit) +
                                                       repeated(")", limit - 1) + " FROM t"});
    std::size_t most = 0;
    for (const auto & statement : statements) {
        SCOPED_TRACE(statement.what);
        const std::size_t used = yvo::test::run_on_stack(yvo::test::small_stack_size, [&] {
            ast::parsed_statement parsed;
            std::string message;
            EXPECT_EQ(!parse_query(slice{statement.text}, parsed, message), statement.accepted) << message;
            walk(parsed);
        });
        most = std::max(most, used);
    }
    RecordProperty("most_stack_bytes", static_cast<int>(most));
}

// How deep a condition is, measured without recursion.
std::size_t depth_of(const conditional_expression & condition)
{
    return fold_tree<std::size_t>(condition, list_tree_operands<conditional_expression>,
                                  [](const conditional_expression &, std::span<std::size_t> below) {
                                      std::size_t deepest = 0;
                                      for (const std::size_t d : below)
                                          deepest = std::max(deepest, d);
                                      return deepest + 1;
                                  });
}

// `count` comparisons joined by `junction`: "x != 1000 AND x != 1001 ...".
std::string comparison_chain(std::size_t count, std::string_view junction)
{
    std::string out = "SELECT x FROM t WHERE ";
    for (std::size_t k = 0; k < count; ++k) {
        if (k != 0) out += junction;
        out += "x != " + std::to_string(1000 + k);
    }
    return out;
}

// A flat chain of ANDs or ORs is no nesting: its length is not limited, its
// conditions are grouped in halves once there are more than a few, and the
// tree is as deep as the logarithm of their count. The passes after parsing
// (printing, comparing, copying, constant folding) then run on a small
// stack, whatever the chain's length; short chains keep the left fold.
TEST(nesting, flat_chains_of_conditions_are_no_nesting)
{
    for (const std::string_view junction : {" AND ", " OR "})
        for (const std::size_t count :
             {std::size_t{16}, std::size_t{17}, std::size_t{5'000}, std::size_t{100'000}}) {
            SCOPED_TRACE(std::string{junction} + std::to_string(count));
            const std::string text = comparison_chain(count, junction);
            const std::size_t used = yvo::test::run_on_stack(yvo::test::small_stack_size, [&] {
                const auto select = testing::parse_as<ast::parsed_select>(text);
                // The chain's levels, then the comparison and its operands.
                EXPECT_EQ(depth_of(select.where), static_cast<std::size_t>(junction_chain_levels(count)) + 2);
                walk(select);
                const conditional_expression folded = reduce(clone(select.where));
                EXPECT_TRUE(folded == select.where);
            });
            RecordProperty("chain_stack_bytes_" + std::to_string(count), static_cast<int>(used));
        }

    // Up to 16 conditions are the left fold: the first pair is deepest.
    const auto select =
        testing::parse_as<ast::parsed_select>("SELECT x FROM t WHERE x = 1 AND x = 2 AND x = 3");
    const auto * top = get_binary<and_>(select.where);
    ASSERT_NE(top, nullptr);
    EXPECT_NE(get_binary<and_>(top->lhs), nullptr);
    EXPECT_EQ(get_binary<and_>(top->rhs), nullptr);
}

// The chain counts the levels of its grouping, and the other operators
// between its ANDs and ORs count as before: a chain of sums is still
// refused at the expression depth, in a chain of conditions or not.
TEST(nesting, operators_between_junctions_still_count)
{
    const int chain = grammar::max_expression_depth;
    EXPECT_EQ(failure_of("SELECT a FROM t WHERE a" + repeated(" + a", chain) + " = 1"),
              expected(grammar::expression_too_deep));
    EXPECT_EQ(failure_of("SELECT a FROM t WHERE a = 1 AND a" + repeated(" + a", chain) + " = 1"),
              expected(grammar::expression_too_deep));
    // A sum of conditions' length between them is fine.
    testing::parse_as<ast::parsed_select>("SELECT a FROM t WHERE " +
                                          repeated("a + a + a + a = 1 AND a + a = 2 OR ", 1000) + "a = 1");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
