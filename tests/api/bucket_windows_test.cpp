// Window functions over the buckets of a GROUP BY, beside HAVING: a window
// runs over the buckets HAVING keeps, and takes an aggregation of what each
// bucket holds; a window of a bare column is refused with what to write.

#include "statement_cases.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// 2024-01-01T00:00:00Z plus `hours`, as a cell's text.
std::string hour(int hours)
{
    return std::to_string(1'704'067'200 + hours * 3600) + ".000000000";
}

TEST(bucket_windows, a_window_beside_having_runs_over_the_kept_buckets)
{
    connected_cluster c{3};
    run_setup(c, {
                     "CREATE TABLE bw ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d",
                     "INSERT INTO bw ($timestamp, v) VALUES (2024-01-01T00:10:00, 1), "
                     "(2024-01-01T01:10:00, 2), (2024-01-01T03:10:00, 4)",
                 });
    expect_rows(
        c, {
               {"SELECT $timestamp, sum(v), lag(sum(v), 1) OVER () FROM bw GROUP BY 1h HAVING sum(v) > 1",
                {{hour(1), "2", "<null>"}, {hour(3), "4", "2"}}},
               {"SELECT $timestamp, sum(v), sum(sum(v)) OVER () FROM bw GROUP BY 1h HAVING sum(v) > 1",
                {{hour(1), "2", "6"}, {hour(3), "4", "6"}}},
           });
    // Before, only "GROUP BY clause expects an aggregation function applied
    // to columns." said why.
    for (const char * text :
         {"SELECT $timestamp, sum(v), sum(v) OVER () FROM bw GROUP BY 1h HAVING sum(v) > 1",
          "SELECT $timestamp, count(v), lag(v, 1) OVER () FROM bw GROUP BY 1h"}) {
        const query_table answer = expect_refused_before_sending(
            c, text, yvo_e_invalid_query,
            "GROUP BY clause expects an aggregation function applied to columns.");
        EXPECT_NE(
            answer.message.find("' runs over the groups of the GROUP BY, whose column 'v' has no one "
                                "value: give the window an aggregation of it, as in sum(sum(v)) OVER ()"),
            std::string::npos)
            << answer.message;
    }
}

} // namespace YVO_FILE_ID
