// Flat chains of 2 600 and 6 000 conditions joined by AND or by OR (beyond
// the depth limit of 2 500, and the second near the longest statement a
// call takes), end to end: parsed, lowered, sent to three test nodes,
// evaluated there over the stored rows and counted, as a shorter chain is.
// A chain is not nesting: its length is bounded by nothing but the
// statement's size.

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;

constexpr std::int64_t rows = 100;

// Table "t" of 100 rows, `n` = 0, 1, ..., 99, one a minute.
struct numbered_table : yvo::api::test_support::numbered_int64_table
{
    numbered_table() : numbered_int64_table{rows} {}

    // The count the statement gives, or -1 on a failure.
    std::int64_t count(const std::string & statement)
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(c.handle, statement.c_str(), &result);
        EXPECT_EQ(code, yvo_e_ok) << last_error(c.handle).second.substr(0, 200);
        std::int64_t counted = -1;
        if (code == yvo_e_ok && result != nullptr && result->row_count == 1 && result->column_count == 1 &&
            result->rows[0][0].type == yvo_query_result_count)
            counted = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
        yvo_release(c.handle, result);
        return counted;
    }
};

// "SELECT count(n) FROM t ... WHERE <first> <junction> <term 0> <junction>
// <term 1> ...", each term "n <op> (1000 + k)".
std::string chained_count(std::string_view first, std::string_view junction, std::string_view op,
                          std::size_t terms)
{
    std::string out = "SELECT count(n) FROM t IN RANGE(2024-01-01, +1d) WHERE ";
    out += first;
    for (std::size_t k = 0; k < terms; ++k) {
        out += junction;
        out += "n ";
        out += op;
        out += ' ';
        out += std::to_string(1000 + k);
    }
    return out;
}

TEST(condition_chains, long_chains_of_ands_and_ors_select_what_short_ones_do)
{
    numbered_table t;
    for (const std::size_t terms : {std::size_t{2'600}, std::size_t{6'000}}) {
        SCOPED_TRACE(terms);
        // Every term holds for every row: the first condition decides.
        EXPECT_EQ(t.count(chained_count("n < 30", " AND ", "!=", terms)), 30);
        // No term holds for any row: the first condition decides.
        EXPECT_EQ(t.count(chained_count("n = 7", " OR ", "=", terms)), 1);
        // The deciding condition last.
        EXPECT_EQ(t.count(chained_count("n != 5000000", " AND ", "<", terms) + " AND n >= 60"), 40);
        EXPECT_EQ(t.count(chained_count("n = 5000000", " OR ", ">", terms) + " OR n < 3"), 3);
    }
}

} // namespace YVO_FILE_ID
