// The fold of a table reader's range replies, fed with payload sets written
// by hand in their wire layout.

#include "client/readers/range_fetch_policy.hpp"
#include "client/support/log_capture.hpp"
#include "errors/kernel_error.hpp"
#include "errors/serialization_error.hpp"
#include "node/wire_bytes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using client::column_payload_set;
using kernel::column_type;
using test_node::varint;
using test_node::word;

// A payload of 8-byte values: shard size 1000, the base time, each point at
// offset 0, 1, 2 ... ns.
std::string bucket(std::int64_t base_ms, const std::vector<std::uint64_t> & values)
{
    std::string out = varint(1000) + varint(static_cast<std::uint64_t>(base_ms)) + varint(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out += word(i);
    out += varint(values.size());
    for (const auto value : values)
        out += word(value);
    return out;
}

std::string set(char kind, const std::vector<std::string> & buckets)
{
    std::string out = std::string{kind} + varint(buckets.size());
    for (const auto & b : buckets)
        out += b;
    return out;
}

struct range_fetch_policy : ::testing::Test
{
    client::perf_tracker tracker;
    std::vector<kernel::column_mapping> columns{
        {{}, column_type::double_, 4, {}}, {{}, column_type::int64, 1, {}}, {{}, column_type::symbol, 2, {}}};
    std::vector<column_payload_set> results;
    std::deque<std::string> contents;

    chord::chord_carrier_reply reply(std::uint64_t column, std::string content,
                                     boost::system::error_code error = {})
    {
        contents.push_back(std::move(content));
        chord::chord_carrier_reply r;
        r.request_id = column;
        r.result.error = error;
        r.result.content = {contents.back().data(), contents.back().size()};
        return r;
    }

    template <typename T> std::vector<std::int64_t> base_times(std::size_t column)
    {
        std::vector<std::int64_t> out;
        for (const auto & payload : std::get<T>(results[column]))
            out.push_back(payload.base_time);
        return out;
    }
};

TEST_F(range_fetch_policy, every_column_gets_an_empty_set_of_its_kind)
{
    results.resize(7);
    client::ts_table_get_ranges_batch_policy policy{tracker, columns, results};
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].index(), 2u);
    EXPECT_EQ(results[1].index(), 1u);
    // Symbol codes travel as integers.
    EXPECT_EQ(results[2].index(), 1u);
    EXPECT_FALSE(policy.on_success({}, {}, {}).failed());
}

TEST_F(range_fetch_policy, replies_of_several_nodes_merge_by_base_time_keeping_earlier_ones_first)
{
    client::ts_table_get_ranges_batch_policy policy{tracker, columns, results};
    const double one = 1.0, two = 2.0;
    const std::vector<chord::chord_carrier_reply> first{
        reply(0, set(1, {bucket(300, {std::bit_cast<std::uint64_t>(one)}), bucket(-100, {})})),
        reply(1, set(2, {bucket(0, {7})}))};
    const std::vector<chord::chord_carrier_reply> second{
        reply(0, set(1, {bucket(300, {std::bit_cast<std::uint64_t>(two)}), bucket(0, {})})),
        reply(1, set(2, {}))};
    ASSERT_FALSE(policy.on_success({}, first, {}).failed());
    ASSERT_FALSE(policy.on_success({}, second, {}).failed());

    using doubles = timeseries_payload_set<double>;
    EXPECT_EQ(base_times<doubles>(0), (std::vector<std::int64_t>{-100, 0, 300, 300}));
    const auto & held = std::get<doubles>(results[0]);
    EXPECT_EQ(held.nth(2)->values.front(), 1.0);
    EXPECT_EQ(held.nth(3)->values.front(), 2.0);
    // An empty set of the right kind changes nothing.
    EXPECT_EQ(base_times<timeseries_payload_set<std::int64_t>>(1), (std::vector<std::int64_t>{0}));
}

TEST_F(range_fetch_policy, failures_end_the_node_and_keep_what_came_before)
{
    client::test_support::log_capture logs;
    const auto kernel_error = [](kernel::error e) { return kernel::make_error_code(e); };
    struct case_
    {
        const char * what;
        std::uint64_t column;
        std::string content;
        boost::system::error_code status;
        boost::system::error_code expected;
        const char * logged;
    };
    const std::vector<case_> cases{
        {"position beyond the columns",
         3,
         set(1, {}),
         {},
         kernel_error(kernel::error::unexpected_value),
         "client id out of bound for table_get_ranges: 3/3"},
        {"failed status",
         0,
         {},
         kernel_error(kernel::error::conflict),
         kernel_error(kernel::error::conflict),
         nullptr},
        {"no bytes",
         0,
         {},
         {},
         serialization::make_error_code(serialization::error::truncated_input),
         "could not deserialize entry: unexpected end of input stream during unmarshaling"},
        {"integers for a double column",
         0,
         set(2, {}),
         {},
         kernel_error(kernel::error::internal_error),
         "unexpected reply alternative"},
        {"byte strings for a symbol column",
         2,
         set(0, {}),
         {},
         kernel_error(kernel::error::internal_error),
         "unexpected reply alternative"},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        client::ts_table_get_ranges_batch_policy policy{tracker, columns, results};
        const std::vector<chord::chord_carrier_reply> replies{reply(1, set(2, {bucket(5, {9})})),
                                                              reply(c.column, c.content, c.status),
                                                              reply(1, set(2, {bucket(6, {9})}))};
        logs.messages();
        EXPECT_EQ(policy.on_success({}, replies, {}), c.expected);
        // The reply before the failure stays merged; the one after is not read.
        EXPECT_EQ(base_times<timeseries_payload_set<std::int64_t>>(1), (std::vector<std::int64_t>{5}));
        const auto messages = logs.messages();
        if (c.logged != nullptr) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back(), c.logged);
        }
    }
}

} // namespace YVO_FILE_ID
