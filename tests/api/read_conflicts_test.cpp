// Reads that the nodes refuse as conflicts: a statement refused at every
// attempt ends within the handle's time-out with the conflict's code and a
// last error that says how often it was retried, each retry logged at level
// warning; one refused at one attempt reads again and answers.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "logged_warnings.hpp"
#include "support/within_bound.hpp"

#include "api/stabilized_wrapper.hpp"
#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "errors/map_error.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;

constexpr int timeout_ms = 2'000;
const std::string retry_line = "yvo_query: the read met a conflict with a commit; reading again in ";

// The warning lines of read retries logged since the last call.
std::vector<std::string> take_retry_lines(logged_warnings & log)
{
    std::vector<std::string> lines;
    for (auto & line : log.take())
        if (line.starts_with(retry_line)) lines.push_back(std::move(line));
    return lines;
}

// Table "t" (`n` int64, daily shards) with three rows on three nodes, a
// handle with a time-out of two seconds, and a logger whose warnings the
// test reads.
class read_conflicts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(yvo_option_set_timeout(t.c.handle, timeout_ms), yvo_e_ok);
        const std::int64_t values[] = {1, 2, 86'400 + 2};
        const yvo_timespec_t times[] = {{1, 0}, {2, 0}, {86'400 + 2, 0}};
        const yvo_exp_batch_push_column_t data[] = {
            {"n", yvo_ts_column_int64, const_cast<std::int64_t *>(values)}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {3, 1, const_cast<yvo_timespec_t *>(times), data};
        ASSERT_EQ(yvo_exp_batch_push(t.c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);
        take_retry_lines(warnings);
    }

    // Every node refuses its next `times` requests holding `message` as conflicts.
    void refuse(std::uint16_t message, std::uint32_t times)
    {
        t.c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
            for (auto & node : f.nodes)
                node.carried = {yvo::test_node::carried_fault::status, times,
                                yvo::client::map_error(yvo_e_conflict), message};
        });
    }

    daily_int64_table t;
    logged_warnings warnings;
};

TEST_F(read_conflicts,
       a_read_refused_at_every_attempt_ends_within_the_time_out_saying_how_often_it_was_retried)
{
    struct refused_read
    {
        const char * statement;
        std::uint16_t message;
    };
    const std::vector<refused_read> reads{
        {"SELECT count(n) FROM t IN RANGE(1970-01-01, +1y)", protocol::ts::evaluate_aggregation::number},
        {"SELECT $timestamp, sum(n) FROM t IN RANGE(1970-01-01, +1y) GROUP BY 1d",
         protocol::ts::evaluate_aggregation::number},
        {"SELECT n FROM t IN RANGE(1970-01-01, +1y)", protocol::ts::evaluate_select::number},
    };
    for (const auto & [statement, message] : reads) {
        SCOPED_TRACE(statement);
        refuse(message, 1'000'000);
        yvo_query_result_t * result = nullptr;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(yvo_query(t.c.handle, statement, &result), yvo_e_conflict);
        const auto took = std::chrono::steady_clock::now() - began;
        if (result != nullptr) yvo_release(t.c.handle, result);
        refuse(message, 0);

        // The pauses end within the time-out; the attempts themselves are quick.
        EXPECT_TRUE(yvo::test::within(took, {.waits = std::chrono::milliseconds{timeout_ms},
                                             .waits_are = "the pauses, which end within the time-out",
                                             .margin = std::chrono::milliseconds{10 * timeout_ms}}));
        const auto lines = take_retry_lines(warnings);
        // Pauses of 1, 2, 3 ... steps of 50 to 250 ms: three to five fit in two
        // seconds, two when the attempts themselves are slow.
        EXPECT_GE(lines.size(), 2u);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(yvo::api::detail::read_conflict_retries));
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_TRUE(lines[k].ends_with(" ms (retry " + std::to_string(k + 1) + " of 5)")) << lines[k];
        const auto [code, text] = last_error(t.c.handle);
        EXPECT_EQ(code, yvo_e_conflict);
        EXPECT_TRUE(
            text.ends_with("\nthe read met a conflict with a commit at each attempt and was retried " +
                           std::to_string(lines.size()) + " times"))
            << text;
    }
}

TEST_F(read_conflicts, a_read_refused_at_one_attempt_is_read_again_and_answers)
{
    // An attempt sends each node a list, then the refused item alone.
    refuse(protocol::ts::evaluate_aggregation::number, 2);
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(t.c.handle, "SELECT count(n) FROM t IN RANGE(1970-01-01, +1y)", &result), yvo_e_ok)
        << last_error(t.c.handle).second;
    ASSERT_EQ(result->row_count, 1u);
    EXPECT_EQ(result->rows[0][0].payload[0], 3u);
    yvo_release(t.c.handle, result);
    EXPECT_EQ(take_retry_lines(warnings).size(), 1u);
}

} // namespace YVO_FILE_ID
