#pragma once

// Statements and the rows or refusals they must answer, run through
// yvo_query against a connected test cluster.

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace yvo::api::test_support {

using statement_rows = std::vector<std::vector<std::string>>;

struct statement_case
{
    const char * text;
    statement_rows rows;
};

// Statements that must all succeed, in order.
inline void run_setup(connected_cluster & c, const std::vector<const char *> & statements)
{
    for (const char * text : statements) {
        const query_table answer = run_query(c.handle, text);
        ASSERT_EQ(answer.code, yvo_e_ok) << text << ": " << std::hex << answer.code << " " << answer.message;
    }
}

// Each statement answers its rows: in their order, or (`as_set`) in any.
inline void expect_rows(connected_cluster & c, const std::vector<statement_case> & cases, bool as_set = false)
{
    for (const auto & item : cases) {
        const query_table answer = run_query(c.handle, item.text);
        EXPECT_EQ(answer.code, yvo_e_ok)
            << item.text << ": " << std::hex << answer.code << " " << answer.message;
        statement_rows got = answer.rows;
        statement_rows expected = item.rows;
        if (as_set) {
            std::ranges::sort(got);
            std::ranges::sort(expected);
        }
        EXPECT_EQ(got, expected) << item.text;
    }
}

// The requests that evaluate rows, of either kind.
inline std::size_t evaluations_sent(const connected_cluster & c)
{
    return c.sent(yvo::protocol::ts::evaluate_select::number).size() +
           c.sent(yvo::protocol::ts::evaluate_aggregation::number).size();
}

// The statement is refused with `code` and a message that holds `message`,
// before any row is asked of the nodes; the answer, for further checks.
inline query_table expect_refused_before_sending(connected_cluster & c, const std::string & text,
                                                 yvo_error_t code, const std::string & message)
{
    const std::size_t before = evaluations_sent(c);
    query_table answer = run_query(c.handle, text);
    EXPECT_EQ(answer.code, code) << text << ": " << std::hex << answer.code;
    EXPECT_NE(answer.message.find(message), std::string::npos) << text << ": " << answer.message;
    EXPECT_EQ(evaluations_sent(c), before) << text;
    return answer;
}

} // namespace yvo::api::test_support
