// Column aggregates: the four typed requests byte for byte (written out from
// the layout), the merge of the nodes' partial results, and whole calls
// against the test cluster with pushed rows.

#include "client/readers/ts_aggregate_column.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/support/log_capture.hpp"
#include "errors/chord_error.hpp"
#include "errors/serialization_error.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "node/wire_bytes.hpp"
#include "serialization/protocol/ts/column_aggregates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using aggregation::partial_result;
using aggregation::request;
using bytes = std::vector<std::uint8_t>;
using test_node::varint;
using test_node::word;

bytes content_of(const protocol::serialized_payload & serialized)
{
    const auto & [error, payload, owner] = serialized;
    EXPECT_FALSE(error);
    EXPECT_EQ(payload.kind, 2u);
    return {payload.data, payload.data + payload.size};
}

TEST(column_aggregates, the_four_requests_byte_for_byte)
{
    const std::string name = "ab";
    protocol::ts::double_aggregate sum;
    sum.table = {name.data(), name.size() + 1};
    sum.shard_size = 3'600'000;
    sum.column_index = 2;
    sum.aggregations = {{{{10, 0}, {20, 0}}, aggregation_type::sum}};
    EXPECT_EQ(content_of(serialize_as_payload(sum)),
              (bytes{0x72, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x80, 0xDD, 0xDB, 0x01, 0x02, 0x01, 0x0A, 0x00,
                     0x14, 0x00, 0x09}));

    // A range from -1 s: ten bytes for the seconds. No request: a count of 0.
    protocol::ts::timestamp_aggregate before_1970;
    before_1970.table = sum.table;
    before_1970.shard_size = 1;
    before_1970.aggregations = {{{{-1, 0}, {0, 5}}, aggregation_type::min}};
    EXPECT_EQ(content_of(serialize_as_payload(before_1970)),
              (bytes{0x7B, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x05, 0x02}));
    protocol::ts::blob_aggregate none;
    EXPECT_EQ(content_of(serialize_as_payload(none)), (bytes{0x71, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    protocol::ts::int64_aggregate counted;
    counted.column_index = 300;
    counted.aggregations = {{{{0, 0}, {1, 0}}, aggregation_type::count},
                            {{{0, 0}, {1, 0}}, aggregation_type::last}};
    EXPECT_EQ(content_of(serialize_as_payload(counted)),
              (bytes{0x79, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00,
                     0x01, 0x00, 0x01}));
}

// The policy alone, over replies written by hand.
struct folded
{
    std::vector<request> requests;
    ts_aggregate_batch_policy policy;
    std::vector<std::string> contents;

    explicit folded(std::vector<request> asked) : requests{std::move(asked)}, policy{nullptr, requests} {}

    boost::system::error_code fold(std::string content)
    {
        contents.push_back(std::move(content));
        chord::chord_carrier_reply reply;
        reply.result.content = {contents.back().data(), contents.back().size()};
        return policy.on_success({}, {reply}, {});
    }
};

std::string count_of(std::uint64_t count)
{
    return '\x01' + varint(count);
}
std::string double_point(std::int64_t seconds, double value)
{
    return '\x04' + word(static_cast<std::uint64_t>(seconds)) + word(0) + word(1) +
           word(std::bit_cast<std::uint64_t>(value));
}

TEST(column_aggregates, nodes_results_merge_request_by_request)
{
    client::test_support::log_capture logs;
    folded run{{{{}, aggregation_type::count}, {{}, aggregation_type::first}, {{}, aggregation_type::max}}};
    ASSERT_FALSE(run.fold(varint(3) + count_of(3) + double_point(5, 1.5) + double_point(5, 9.0)));
    ASSERT_FALSE(run.fold(varint(3) + count_of(5) + double_point(2, 7.0) + std::string{'\0'}));
    EXPECT_EQ(std::get<aggregation::count_result>(run.policy.results[0].as_variant()).count, 8u);
    EXPECT_EQ(std::get<data_point<double>>(run.policy.results[1].as_variant()).value, 7.0);
    // The empty result of the second node leaves the maximum alone.
    EXPECT_EQ(std::get<data_point<double>>(run.policy.results[2].as_variant()).value, 9.0);

    // Two results for three requests: nothing of the reply is merged.
    EXPECT_EQ(run.fold(varint(2) + count_of(1) + count_of(1)),
              chord::make_error_code(chord::error::unexpected_reply));
    EXPECT_EQ(std::get<aggregation::count_result>(run.policy.results[0].as_variant()).count, 8u);
    // Thirty results cannot fit in two bytes.
    EXPECT_EQ(run.fold(varint(30) + count_of(1)),
              serialization::make_error_code(serialization::error::truncated_input));
    const auto messages = logs.messages();
    EXPECT_THAT(messages, testing::Contains("wrong result size: 2 instead of 3"));
    EXPECT_THAT(messages, testing::Contains(testing::StartsWith("could not deserialize reply: ")));
}

TEST(column_aggregates, results_that_cannot_merge_become_invalid)
{
    // Sums answered with data points (not a sum's kind), beside a covariance.
    folded run{{{{}, aggregation_type::sum}, {{}, static_cast<aggregation_type>(30)}}};
    ASSERT_FALSE(run.fold(varint(2) + double_point(1, 1.0) + count_of(1)));
    ASSERT_FALSE(run.fold(varint(2) + double_point(1, 2.0) + std::string{'\0'}));
    EXPECT_TRUE(std::holds_alternative<aggregation::invalid_result>(run.policy.results[0].as_variant()));
    EXPECT_TRUE(std::holds_alternative<aggregation::invalid_result>(run.policy.results[1].as_variant()));
}

TEST(column_aggregates, accepted_aggregations_by_column_type)
{
    const auto accepts = [](kernel::column_type type, int aggregation) {
        const request asked{{}, static_cast<aggregation_type>(aggregation)};
        return validate_aggregations(type, std::span{&asked, 1});
    };
    using enum kernel::column_type;
    EXPECT_TRUE(accepts(double_, 200));
    EXPECT_TRUE(accepts(int64, 4));
    EXPECT_TRUE(accepts(string, 47));
    EXPECT_FALSE(accepts(symbol, 2));
    EXPECT_FALSE(accepts(timestamp, 4));
    EXPECT_TRUE(accepts(timestamp, 48));
    EXPECT_FALSE(accepts(static_cast<kernel::column_type>(9), 0));
    EXPECT_TRUE(validate_aggregations(static_cast<kernel::column_type>(9), {}));
}

constexpr std::int64_t day = 86'400;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

// t: int64 v (0), string s (1), double d (2), timestamp w (3); daily shards.
kernel::ts_root daily_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{text("v"), kernel::column_type::int64, 0, {}},
                      {text("s"), kernel::column_type::string, 1, {}},
                      {text("d"), kernel::column_type::double_, 2, {}},
                      {text("w"), kernel::column_type::timestamp, 3, {}}};
    return schema;
}

struct pushed_cluster
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    transaction_token token;

    // Rows i = 0..5 on days 0..5 from 1000 days after 1970: v = i, d = i / 2,
    // s = "r<i>", w = i seconds.
    explicit pushed_cluster(std::size_t count) : nodes{{.nodes = count}}
    {
        nodes.tables().put("t", daily_schema());
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> ints;
        std::vector<double> doubles;
        std::vector<std::string> texts;
        std::vector<yvo_string_t> strings;
        std::vector<yvo_timespec_t> stamps;
        for (std::int64_t i = 0; i < 6; ++i) {
            times.push_back({(1000 + i) * day, 0});
            ints.push_back(i);
            doubles.push_back(static_cast<double>(i) / 2);
            texts.push_back("r" + std::to_string(i));
            stamps.push_back({i, 0});
        }
        for (const auto & value : texts)
            strings.push_back({value.data(), value.size()});
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, ints.data()},
                                                       {"s", yvo_ts_column_string, strings.data()},
                                                       {"d", yvo_ts_column_double, doubles.data()},
                                                       {"w", yvo_ts_column_timestamp, stamps.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {times.size(), 4, times.data(), columns};
        EXPECT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
        EXPECT_EQ(token.initialize(*handle, make_alias("t").id, ring_mapping::cached, uuid_generation::none),
                  yvo_e_ok);
    }

    tl::expected<std::vector<partial_result>, yvo_error_t>
    aggregate(std::string_view column, kernel::column_type type, std::vector<request> requests)
    {
        return ts_aggregate_column(*handle, token, make_alias("t"), column, type, requests);
    }
};

const time::interval all_days{{1000 * day, 0}, {1006 * day, 0}};

TEST(column_aggregates, whole_calls_on_one_and_three_nodes)
{
    for (const std::size_t count : {1u, 3u}) {
        pushed_cluster cluster{count};
        const auto integers =
            cluster.aggregate("v", kernel::column_type::int64,
                              {{all_days, aggregation_type::count},
                               {all_days, aggregation_type::sum},
                               {all_days, aggregation_type::min},
                               {all_days, aggregation_type::last},
                               {{{1002 * day, 0}, {1004 * day, 0}}, aggregation_type::count},
                               {all_days, aggregation_type::arithmetic_mean}});
        ASSERT_TRUE(integers.has_value()) << count;
        const auto & results = *integers;
        ASSERT_EQ(results.size(), 6u);
        EXPECT_EQ(std::get<aggregation::count_result>(results[0].as_variant()).count, 6u);
        EXPECT_EQ(std::get<aggregation::accumulation_result<std::int64_t>>(results[1].as_variant()).int_value,
                  15);
        EXPECT_EQ(std::get<data_point<std::int64_t>>(results[2].as_variant()).value, 0);
        const auto & last = std::get<data_point<std::int64_t>>(results[3].as_variant());
        EXPECT_EQ(last.value, 5);
        EXPECT_EQ(last.timestamp, (yvo::timespec{1005 * day, 0}));
        EXPECT_EQ(std::get<aggregation::count_result>(results[4].as_variant()).count, 2u);
        // A mean travels as the count and the sum of the values.
        const auto & mean = std::get<aggregation::accumulation_result<std::int64_t>>(results[5].as_variant());
        EXPECT_EQ(mean.count, 6u);
        EXPECT_EQ(mean.int_value, 15);

        const auto doubles =
            cluster.aggregate("d", kernel::column_type::double_,
                              {{all_days, aggregation_type::max}, {all_days, aggregation_type::sum}});
        ASSERT_TRUE(doubles.has_value());
        EXPECT_EQ(std::get<data_point<double>>((*doubles)[0].as_variant()).value, 2.5);
        EXPECT_EQ(std::get<aggregation::accumulation_result<double>>((*doubles)[1].as_variant()).value, 7.5);

        const auto stamps =
            cluster.aggregate("w", kernel::column_type::timestamp, {{all_days, aggregation_type::max}});
        ASSERT_TRUE(stamps.has_value());
        EXPECT_EQ(std::get<data_point<yvo::timespec>>((*stamps)[0].as_variant()).value,
                  (yvo::timespec{5, 0}));

        // A string column asked as blob goes out as the blob request.
        const auto texts =
            cluster.aggregate("s", kernel::column_type::blob, {{all_days, aggregation_type::first}});
        ASSERT_TRUE(texts.has_value());
        const auto & first = std::get<data_point<shared_buffer>>((*texts)[0].as_variant());
        ASSERT_TRUE(first.value);
        EXPECT_EQ((slice{first.value->data(), first.value->size()}.as_string_view()), "r0");

        // No request still reaches every node.
        const auto none = cluster.aggregate("v", kernel::column_type::int64, {});
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->empty());
    }
}

TEST(column_aggregates, refusals_before_anything_is_sent)
{
    pushed_cluster cluster{3};
    EXPECT_EQ(cluster.aggregate("v", static_cast<kernel::column_type>(6), {}).error(), yvo_e_internal_local);
    EXPECT_EQ(cluster.aggregate("v", kernel::column_type::symbol, {}).error(), yvo_e_incompatible_type);
    EXPECT_EQ(
        cluster
            .aggregate("w", kernel::column_type::timestamp, {{all_days, aggregation_type::arithmetic_mean}})
            .error(),
        yvo_e_not_implemented);
    EXPECT_EQ(cluster.aggregate("nope", kernel::column_type::int64, {}).error(), yvo_e_column_not_found);
    for (std::size_t node = 0; node < 3; ++node)
        EXPECT_TRUE(cluster.nodes.tables().aggregation_requests(node).empty());

    client::test_support::log_capture logs;
    cluster.token.ring.arcs.clear();
    EXPECT_EQ(
        cluster.aggregate("v", kernel::column_type::int64, {{all_days, aggregation_type::count}}).error(),
        yvo_e_unstable_cluster);
    EXPECT_THAT(logs.messages(), testing::Contains("could not determine any node in cluster, ring size: 0"));
}

} // namespace YVO_FILE_ID
