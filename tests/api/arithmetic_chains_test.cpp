// Flat chains of + and -, or of *, end to end: up to the expression depth
// (each operator a level, 2 499 operators at most) they are parsed,
// lowered, folded, evaluated by the client in the select list and by three
// test nodes in a WHERE, and keep the order of their terms (doubles are
// added from left to right, as the text reads). Longer ones (5 000 and
// 20 000 terms) are refused at the expression depth with a clear message
// and nothing sent: the passes after parsing, the request's condition (the
// nodes decode 4 096 levels at most) and the evaluators take a frame, or a
// level, per operator of such a chain.

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;

constexpr std::int64_t rows = 100;
constexpr std::string_view range = " FROM t IN RANGE(2024-01-01, +1d)";

// Table "t" of 100 rows, `n` = 0, 1, ..., 99, one a minute.
struct numbered_table : yvo::api::test_support::numbered_int64_table
{
    numbered_table() : numbered_int64_table{rows} {}

    // The statement's code and message, and its cells (every row's last
    // column as an int64 or a double) when it succeeds.
    struct outcome
    {
        yvo_error_t code = yvo_e_ok;
        std::string message;
        std::vector<std::int64_t> integers;
        std::vector<double> doubles;
    };
    outcome run(const std::string & statement)
    {
        outcome out;
        yvo_query_result_t * result = nullptr;
        out.code = yvo_query(c.handle, statement.c_str(), &result);
        if (out.code != yvo_e_ok) out.message = last_error(c.handle).second.substr(0, 300);
        for (std::size_t r = 0; result != nullptr && r < result->row_count; ++r) {
            const auto & cell = result->rows[r][result->column_count - 1];
            if (cell.type == yvo_query_result_double)
                out.doubles.push_back(std::bit_cast<double>(cell.payload[0]));
            else
                out.integers.push_back(static_cast<std::int64_t>(cell.payload[0]));
        }
        yvo_release(c.handle, result);
        return out;
    }
};

std::string repeated(std::string_view text, std::size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// The longest chain the depth lets through: 2 499 operators.
constexpr std::size_t longest_chain = 2'500;

TEST(arithmetic_chains, chains_up_to_the_depth_run_end_to_end)
{
    numbered_table t;
    for (const std::size_t terms : {std::size_t{1'000}, longest_chain}) {
        SCOPED_TRACE(terms);
        const auto added = static_cast<std::int64_t>(terms - 1);

        // The client evaluates a sum over every row.
        const auto sums = t.run("SELECT n" + repeated(" + 1", terms - 1) + std::string{range});
        ASSERT_EQ(sums.code, yvo_e_ok) << sums.message;
        ASSERT_EQ(sums.integers.size(), static_cast<std::size_t>(rows));
        for (std::int64_t r = 0; r < rows; ++r)
            EXPECT_EQ(sums.integers[r], r + added) << r;

        // + and - share their level: one run.
        const auto mixed = t.run("SELECT n" + repeated(" + 3 - 2", (terms - 1) / 2) + std::string{range});
        ASSERT_EQ(mixed.code, yvo_e_ok) << mixed.message;
        ASSERT_EQ(mixed.integers.size(), static_cast<std::size_t>(rows));
        EXPECT_EQ(mixed.integers[7], 7 + static_cast<std::int64_t>((terms - 1) / 2));

        const auto products = t.run("SELECT n" + repeated(" * 1", terms - 1) + std::string{range});
        ASSERT_EQ(products.code, yvo_e_ok) << products.message;
        ASSERT_EQ(products.integers.size(), static_cast<std::size_t>(rows));
        EXPECT_EQ(products.integers[42], 42);

        // Constants only: folded before anything runs.
        const auto constant =
            t.run("SELECT 1" + repeated(" + 1", terms - 1) + std::string{range} + " LIMIT 1");
        ASSERT_EQ(constant.code, yvo_e_ok) << constant.message;
        ASSERT_EQ(constant.integers.size(), 1u);
        EXPECT_EQ(constant.integers[0], static_cast<std::int64_t>(terms));

        // Doubles are added in the order of the text (the product is one
        // operator of the chain).
        const auto doubles = t.run("SELECT n * 1.5" + repeated(" + 0.1", terms - 2) + std::string{range});
        ASSERT_EQ(doubles.code, yvo_e_ok) << doubles.message;
        ASSERT_EQ(doubles.doubles.size(), static_cast<std::size_t>(rows));
        for (const std::int64_t r : {0, 3, 99}) {
            double expected = static_cast<double>(r) * 1.5;
            for (std::size_t k = 2; k < terms; ++k)
                expected += 0.1;
            EXPECT_EQ(doubles.doubles[r], expected) << r;
        }

        // The nodes evaluate the sum in a WHERE (the comparison is one
        // operator of the chain).
        const auto where = t.run("SELECT count(n)" + std::string{range} + " WHERE n" +
                                 repeated(" + 1", terms - 2) + " < " + std::to_string(30 + added - 1));
        ASSERT_EQ(where.code, yvo_e_ok) << where.message;
        ASSERT_EQ(where.integers.size(), 1u);
        EXPECT_EQ(where.integers[0], 30);
    }
}

// A longer sum is a sum of parenthesized sums, each a chain of its own:
// the depth is that of the deepest one, and the terms are added in order.
TEST(arithmetic_chains, a_sum_of_parenthesized_sums_holds_more_terms)
{
    numbered_table t;
    const std::string part = "(1" + repeated(" + 1", 1'999) + ")";
    const auto sums = t.run("SELECT n + " + part + " + " + part + " + " + part + std::string{range});
    ASSERT_EQ(sums.code, yvo_e_ok) << sums.message;
    ASSERT_EQ(sums.integers.size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(sums.integers[5], 6'005);
    const auto where = t.run("SELECT count(n)" + std::string{range} + " WHERE n + " + part + " + " + part +
                             " + " + part + " < 6030");
    ASSERT_EQ(where.code, yvo_e_ok) << where.message;
    ASSERT_EQ(where.integers.size(), 1u);
    EXPECT_EQ(where.integers[0], 30);
}

// The first characters of a statement, to tell the cases apart.
std::string beginning_of(std::string_view statement)
{
    return std::string{statement.substr(0, 40)};
}

// One operator more than the depth holds, and the chains of 5 000 and
// 20 000 terms, are refused before anything is sent; so are chains of
// other operators, or of + broken by another level, as long.
TEST(arithmetic_chains, longer_chains_are_refused_at_the_depth)
{
    numbered_table t;
    for (const std::string & statement :
         {"SELECT n" + repeated(" + 1", longest_chain) + std::string{range},
          "SELECT n" + repeated(" + 1", 4'999) + std::string{range},
          "SELECT n" + repeated(" * 1", 19'999) + std::string{range},
          "SELECT count(n)" + std::string{range} + " WHERE n" + repeated(" - 1", 4'999) + " < 0",
          "SELECT n" + repeated(" / 1", longest_chain) + std::string{range},
          "SELECT n" + repeated(" + 1 * 1", longest_chain / 2) + std::string{range},
          "SELECT n" + repeated(" + 1 || 'a'", longest_chain / 2) + std::string{range}}) {
        SCOPED_TRACE(beginning_of(statement));
        const auto refused = t.run(statement);
        EXPECT_EQ(refused.code, yvo_e_invalid_query);
        EXPECT_NE(refused.message.find("an expression at most 2500 levels deep"), std::string::npos)
            << refused.message;
    }
}

} // namespace YVO_FILE_ID
