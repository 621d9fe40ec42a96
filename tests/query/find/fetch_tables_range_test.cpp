// The table-range estimation against the test cluster: every node's first
// and last `$timestamp` and shard starts, folded into one extent and one
// shard list per table; failures only lose the estimate.

#include "query/find/fetch_tables_range.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "errors/kernel_error.hpp"
#include "errors/serialization_error.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "node/wire_bytes.hpp"
#include "query/statement/init_transaction.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using test_node::varint;
using test_node::word;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

kernel::ts_root one_column_table()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{3'600'000};
    schema.columns = {{text("x"), kernel::column_type::int64, 0, {}}};
    return schema;
}

struct estimated_cluster
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    prerequest prepared;

    explicit estimated_cluster(std::size_t count) : nodes{{.nodes = count}}
    {
        prepared.statement_kind = statement_kind::select;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
    }

    void name(std::initializer_list<const char *> tables)
    {
        for (const char * table : tables) {
            if (table[0] != '$') nodes.tables().put(table, one_column_table());
            merge_table(prepared.tables, make_alias(table), table_origin::from, make_alias(table));
        }
    }

    yvo_error_t run() { return fetch_tables_range{*handle, prepared}.execute(); }

    std::size_t aggregation_requests()
    {
        std::size_t total = 0;
        for (std::size_t node = 0; node < nodes.size(); ++node)
            total += nodes.tables().aggregation_requests(node).size();
        return total;
    }
};

using times = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(fetch_tables_range, every_nodes_answers_widen_one_extent_and_merge_the_shards)
{
    estimated_cluster cluster{3};
    cluster.name({"t", "u", "$as_tables"});
    auto & tables = cluster.nodes.tables();
    tables.set_timestamps(0, "t", times{{20, 0}, {10, 0}});
    tables.set_timestamps(1, "t", times{{15, 0}, {30, 0}});
    tables.add_shards(0, "t", {3'600'000 * 3, 3'600'000, 3'600'000 * 3});
    tables.add_shards(2, "t", {3'600'000 * 2});
    // u: one node holds one row; no shard is listed.
    tables.set_timestamps(2, "u", times{{5, 500'000'000}});

    ASSERT_EQ(cluster.run(), yvo_e_ok);
    const auto & extents = cluster.prepared.table_extents;
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents.at("t").interval.begin, (yvo::timespec{10, 0}));
    EXPECT_EQ(extents.at("t").interval.end, (yvo::timespec{30, 1}));
    EXPECT_EQ(extents.at("t").buckets,
              (scalable_vector<base_time_type>{3'600'000, 3'600'000 * 2, 3'600'000 * 3}));
    EXPECT_EQ(extents.at("u").interval.begin, (yvo::timespec{5, 500'000'000}));
    EXPECT_EQ(extents.at("u").interval.end, (yvo::timespec{5, 500'000'001}));
    EXPECT_TRUE(extents.at("u").buckets.empty());

    // Each node got both tables' aggregation requests over the whole axis,
    // asking first and last of `$timestamp` at the epoch.
    for (std::size_t node = 0; node < 3; ++node) {
        const auto logged = tables.aggregation_requests(node);
        ASSERT_EQ(logged.size(), 2u) << node;
        for (const auto & request : logged) {
            EXPECT_EQ(request.intervals.size(), 1u);
            EXPECT_EQ(request.intervals.front().second,
                      (std::pair<std::int64_t, std::int64_t>{95'617'584'000, 0}));
            EXPECT_EQ(request.functions, (std::vector<std::pair<std::uint8_t, std::string>>{
                                             {0, "$timestamp"}, {1, "$timestamp"}}));
            EXPECT_EQ(request.query_time, 0);
        }
        EXPECT_EQ(logged[0].table, "t");
        EXPECT_EQ(logged[1].table, "u");
    }
}

TEST(fetch_tables_range, one_node_and_tables_without_rows)
{
    estimated_cluster cluster{1};
    cluster.name({"t"});
    ASSERT_EQ(cluster.run(), yvo_e_ok);
    ASSERT_EQ(cluster.prepared.table_extents.size(), 1u);
    EXPECT_TRUE(cluster.prepared.table_extents.at("t").interval.empty());
    EXPECT_EQ(cluster.prepared.table_extents.at("t").interval.begin, (yvo::timespec{0, 0}));

    cluster.nodes.tables().set_timestamps(0, "t", times{{7, 0}});
    ASSERT_EQ(cluster.run(), yvo_e_ok);
    EXPECT_EQ(cluster.prepared.table_extents.at("t").interval.end, (yvo::timespec{7, 1}));
}

// Without times set by the test the nodes answer from the rows pushes
// stored on them, spread over shards of every node: the extent runs from the
// earliest row to one nanosecond after the latest. A table without
// timestamps gives none.
TEST(fetch_tables_range, the_rows_pushed_give_the_extent)
{
    for (const std::uint64_t flags : {std::uint64_t{kernel::ts_table_flag_plain}, std::uint64_t{0}}) {
        estimated_cluster cluster{3};
        cluster.name({"t"});
        cluster.prepared.tables.at(make_alias("t")).table_columns.flags = flags;
        // Hourly shards: the rows lie in six of them.
        std::vector<yvo_timespec_t> stamps;
        std::vector<std::int64_t> values;
        for (std::int64_t i = 0; i < 50; ++i) {
            stamps.push_back({1'000'000 + i * 421, i * 7'000});
            values.push_back(i);
        }
        const yvo_exp_batch_push_column_t columns[] = {{"x", yvo_ts_column_int64, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {stamps.size(), 1, stamps.data(), columns};
        ASSERT_EQ(
            client::ts_batch_table_push(*cluster.handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr),
            yvo_e_ok);

        ASSERT_EQ(cluster.run(), yvo_e_ok);
        const auto & extent = cluster.prepared.table_extents.at("t").interval;
        if (flags == 0) {
            EXPECT_TRUE(extent.empty());
            continue;
        }
        EXPECT_EQ(extent.begin, (yvo::timespec{1'000'000, 0}));
        EXPECT_EQ(extent.end, (yvo::timespec{1'000'000 + 49 * 421, 49 * 7'000 + 1}));
    }
}

TEST(fetch_tables_range, reserved_tables_alone_send_nothing)
{
    estimated_cluster cluster{3};
    cluster.name({"$as_tables"});
    cluster.prepared.table_extents["kept"] = {};
    ASSERT_EQ(cluster.run(), yvo_e_ok);
    EXPECT_EQ(cluster.aggregation_requests(), 0u);
    EXPECT_EQ(cluster.prepared.table_extents.size(), 1u);
}

TEST(fetch_tables_range, an_empty_ring_fails_the_statement)
{
    estimated_cluster cluster{3};
    cluster.name({"t"});
    cluster.prepared.token.ring.arcs.clear();
    client::test_support::log_capture logs;
    EXPECT_EQ(cluster.run(), yvo_e_unstable_cluster);
    EXPECT_THAT(logs.messages(), testing::Contains("could not determine any node in cluster, ring size: 0"));
    EXPECT_EQ(cluster.aggregation_requests(), 0u);
}

TEST(fetch_tables_range, a_node_error_or_a_damaged_reply_loses_only_the_estimate)
{
    for (const bool damaged : {false, true}) {
        estimated_cluster cluster{3};
        cluster.name({"t"});
        cluster.nodes.tables().set_timestamps(0, "t", times{{10, 0}});
        cluster.nodes.tables().set_timestamps(1, "t", times{{20, 0}});
        cluster.prepared.table_extents["kept"] = {};
        cluster.nodes.change_faults([damaged](test_node::fault_switches & faults) {
            if (damaged) {
                faults.nodes[1].truncate_table_content = true;
            } else {
                faults.nodes[1].table_failure = yvo_e_access_denied;
                // The table's estimation, before its shard listing.
                faults.nodes[1].table_failure_position = 0;
            }
        });
        client::test_support::log_capture logs;
        EXPECT_EQ(cluster.run(), yvo_e_ok);
        ASSERT_EQ(cluster.prepared.table_extents.size(), 1u) << damaged;
        EXPECT_TRUE(cluster.prepared.table_extents.contains("kept"));
        const auto messages = logs.messages();
        EXPECT_TRUE(std::ranges::any_of(messages, [](const std::string & message) {
            return message.starts_with("could not estimate the table range, performance might suffer: ");
        })) << damaged;
        if (damaged) {
            EXPECT_THAT(messages, testing::Contains(testing::StartsWith("could not deserialize entry: ")));
        }
    }
}

// The fold alone, over replies written by hand.
struct folded
{
    range_table_list tables{make_alias("t")};
    fetch_tables_range_policy policy{nullptr, tables};
    std::vector<std::string> contents;

    boost::system::error_code fold(std::uint64_t tag, std::string content,
                                   boost::system::error_code error = {})
    {
        contents.push_back(std::move(content));
        chord::chord_carrier_reply reply;
        reply.request_id = tag;
        reply.result.error = error;
        reply.result.content = {contents.back().data(), contents.back().size()};
        return policy.on_success({}, {reply}, {});
    }

    const time::interval & extent() const { return policy.stats.at("t").interval; }
};

std::string timestamp_entry(std::uint8_t aggregation, std::int64_t seconds, std::int64_t nanoseconds)
{
    std::string out{static_cast<char>(aggregation), '\0', '\x0A'};
    out += "$timestamp";
    out += std::string{'\0', '\0'} + varint(1) + varint(0) + varint(0) + '\x06';
    out +=
        word(static_cast<std::uint64_t>(seconds)) + word(static_cast<std::uint64_t>(nanoseconds)) + word(1);
    return out + word(static_cast<std::uint64_t>(seconds)) + word(static_cast<std::uint64_t>(nanoseconds));
}

std::string first_and_last(yvo::timespec first, yvo::timespec last)
{
    return varint(2) + varint(2) + timestamp_entry(0, first.tv_sec, first.tv_nsec) +
           timestamp_entry(1, last.tv_sec, last.tv_nsec);
}

TEST(fetch_tables_range, the_fold_of_extents)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    folded run;
    ASSERT_FALSE(run.fold(aggregation_request_tag, first_and_last({15, 0}, {30, 0})));
    ASSERT_FALSE(run.fold(aggregation_request_tag, first_and_last({10, 0}, {20, 0})));
    EXPECT_EQ(run.extent().begin, (yvo::timespec{10, 0}));
    EXPECT_EQ(run.extent().end, (yvo::timespec{30, 1}));
    // The largest time stays the end instead of running over.
    ASSERT_FALSE(run.fold(aggregation_request_tag, first_and_last({40, 0}, {largest, 999'999'999})));
    EXPECT_EQ(run.extent().end, (yvo::timespec{largest, 999'999'999}));

    // One function alone, an all-zero candidate or a null one records nothing.
    folded other;
    ASSERT_FALSE(other.fold(aggregation_request_tag, varint(1) + varint(1) + timestamp_entry(0, 5, 0)));
    ASSERT_FALSE(
        other.fold(aggregation_request_tag, first_and_last(yvo::timespec::null(), yvo::timespec::null())));
    EXPECT_TRUE(other.extent().empty());
    EXPECT_EQ(other.extent().begin, (yvo::timespec{0, 0}));
    // Missing entries are skipped, other errors end the fold.
    EXPECT_FALSE(other.fold(aggregation_request_tag, {}, kernel::make_error_code(kernel::error::not_found)));
    EXPECT_EQ(other.fold(0, {}, kernel::make_error_code(kernel::error::unexpected_value)),
              kernel::make_error_code(kernel::error::unexpected_value));
}

TEST(fetch_tables_range, the_fold_of_shard_lists_and_bad_tags)
{
    client::test_support::log_capture logs;
    folded run;
    ASSERT_FALSE(run.fold(0, varint(3) + varint(3) + varint(1) + varint(3)));
    ASSERT_FALSE(run.fold(0, varint(2) + varint(2) + varint(static_cast<std::uint64_t>(-4))));
    EXPECT_EQ(run.policy.stats.at("t").buckets, (scalable_vector<base_time_type>{-4, 1, 2, 3}));
    // Eleven starts cannot fit in one byte.
    EXPECT_EQ(run.fold(0, varint(11) + varint(1)),
              serialization::make_error_code(serialization::error::truncated_input));
    EXPECT_EQ(run.fold(1, varint(0)), kernel::make_error_code(kernel::error::unexpected_value));
    EXPECT_EQ(run.fold(aggregation_request_tag | 1, varint(0)),
              kernel::make_error_code(kernel::error::unexpected_value));
    const auto messages = logs.messages();
    EXPECT_THAT(messages, testing::Contains("index out of range while fetching tables range: 1/1"));
    EXPECT_THAT(messages, testing::Contains(testing::StartsWith("could not deserialize entry: ")));
}

TEST(fetch_tables_range, extract_value_wants_one_ungrouped_timestamp)
{
    const native_function first{aggregation_type::first, query::identifier{"$timestamp"}};
    protocol::ts::evaluate_aggregation_result result;
    EXPECT_EQ(fetch_tables_range_policy::extract_value(first, result).error(), yvo_e_element_not_found);

    auto & ungrouped = result.results[first].emplace<0>();
    ungrouped.insert_or_assign({{1, 0}}, data_point<yvo::timespec>{{1, 0}, {4, 2}, 1});
    EXPECT_EQ(fetch_tables_range_policy::extract_value(first, result).value(), (yvo::timespec{4, 2}));
    ungrouped.insert_or_assign({{2, 0}}, data_point<yvo::timespec>{{2, 0}, {5, 0}, 1});
    EXPECT_EQ(fetch_tables_range_policy::extract_value(first, result).error(), yvo_e_element_not_found);
    ungrouped.clear();
    ungrouped.insert_or_assign({{2, 0}}, data_point<double>{{2, 0}, 1.0, 1});
    EXPECT_EQ(fetch_tables_range_policy::extract_value(first, result).error(), yvo_e_element_not_found);
    result.results[first].emplace<3>();
    EXPECT_EQ(fetch_tables_range_policy::extract_value(first, result).error(), yvo_e_element_not_found);
}

} // namespace YVO_FILE_ID
