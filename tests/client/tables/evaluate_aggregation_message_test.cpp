// The aggregation request byte for byte as nodes read it; every expected
// image is written out from the layout, not produced by the encoder.

#include "client/support/fake_cluster.hpp"
#include "client/support/log_capture.hpp"
#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/ordered_batch.hpp"
#include "language/parse/reserved.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::protocol::ts;
using bytes = std::vector<std::uint8_t>;

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto & part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes content_of(const protocol::serialized_payload & serialized)
{
    const auto & [error, payload, owner] = serialized;
    EXPECT_FALSE(error);
    EXPECT_EQ(payload.data, owner->data());
    EXPECT_EQ(payload.size, owner->size());
    EXPECT_EQ(payload.kind, 2u);
    return {payload.data, payload.data + payload.size};
}

const std::string table_t = "t";

// first($timestamp) over [10 s, 20 s) of a table without columns, as the
// range estimation asks it.
evaluate_aggregation first_timestamp_request()
{
    evaluate_aggregation message;
    message.table = {table_t.data(), table_t.size() + 1};
    message.intervals.push_back({{10, 0}, {20, 0}});
    const kernel::column_info timestamps{kernel::column_type::timestamp, ~kernel::ts_column_index{0},
                                         std::nullopt};
    message.aggregations.push_back(
        {query::native_function{aggregation_type::first, query::reserved::identifier::timestamp},
         {0, 3'600'000, timestamps}});
    return message;
}

const bytes header{0x98, 0x00, 0x03};
const bytes table_bytes{0x02, 0x74, 0x00};
const bytes empty_description{0x00, 0x00, 0x00, 0x00};
const bytes ten_to_twenty{0x01, 0x0A, 0x00, 0x14, 0x00};
const bytes order_and_limit{0x00, 0x00};
const bytes three_true{0x03, 0x80, 0x03, 0x80, 0x03, 0x80};
// Type 21, no column (255), index 0, no symbol table, no columns.
const bytes no_restriction{0x15, 0xFF, 0x00, 0x04, 0x00};
const bytes timestamp_name{0x0A, '$', 't', 'i', 'm', 'e', 's', 't', 'a', 'm', 'p'};
// Position 0, period 3 600 000 ms, type 3, index 2^64 - 1, no symbol table.
const bytes first_output{0x00, 0x80, 0xDD, 0xDB, 0x01, 0x03, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x04};
const bytes no_symbols{0x80};
const bytes zero_duration{0x00, 0x00, 0x00, 0x00, 0x00};
const bytes no_column_names{0x00};
// The epoch lies 1 199 145 600 000 000 000 ns before the reference.
const bytes epoch_query_time{0x80, 0x80, 0x80, 0xE4, 0x8F, 0x9E, 0x92, 0x8E, 0xD2, 0x10};

TEST(evaluate_aggregation_message, first_timestamp_over_one_interval)
{
    const auto expected = concat({header,
                                  table_bytes,
                                  empty_description,
                                  ten_to_twenty,
                                  order_and_limit,
                                  three_true,
                                  no_restriction,
                                  {0x01, 0x00, 0x00},
                                  timestamp_name,
                                  {0x00},
                                  first_output,
                                  no_symbols,
                                  zero_duration,
                                  no_column_names,
                                  epoch_query_time});
    EXPECT_EQ(content_of(serialize_as_payload(first_timestamp_request())), expected);
}

TEST(evaluate_aggregation_message, query_time_sides_of_the_reference)
{
    auto message = first_timestamp_request();
    const auto tail_of = [&](std::int64_t time) {
        message.query_time = time;
        const auto content = content_of(serialize_as_payload(message));
        const std::size_t fixed = concat({header,
                                          table_bytes,
                                          empty_description,
                                          ten_to_twenty,
                                          order_and_limit,
                                          three_true,
                                          no_restriction,
                                          {0x01, 0x00, 0x00},
                                          timestamp_name,
                                          {0x00},
                                          first_output,
                                          no_symbols,
                                          zero_duration,
                                          no_column_names})
                                      .size();
        return bytes(content.begin() + static_cast<std::ptrdiff_t>(fixed), content.end());
    };
    EXPECT_EQ(tail_of(1'199'145'600'000'000'000), (bytes{0x80, 0x00}));
    EXPECT_EQ(tail_of(1'199'145'600'000'000'001), (bytes{0x04, 0x01}));
    EXPECT_EQ(tail_of(1'199'145'599'999'999'872), (bytes{0x80, 0x80, 0x01}));
    // The widest distances still fit one unsigned number.
    EXPECT_EQ(tail_of(std::numeric_limits<std::int64_t>::min()).size(), 11u);
    EXPECT_EQ(tail_of(std::numeric_limits<std::int64_t>::max()).size(), 10u);
}

TEST(evaluate_aggregation_message, every_field_filled)
{
    evaluate_aggregation message;
    message.table = {table_t.data(), table_t.size() + 1};
    message.info.columns["v"] = kernel::column_info{kernel::column_type::double_, 0, std::nullopt};
    message.info.shard_size = 1000;
    message.info.flags = 1;
    message.limit = 300;
    message.order = query::ast::sort_order::desc;
    message.conditions[1] = query::conditional_expression{false};
    message.restriction.columns = {{2, "w"}};
    query::identifier qualified{"t", "v"};
    qualified.json_path = {std::string{"k"}, std::int32_t{-1}};
    message.aggregations.push_back({query::native_function{aggregation_type::sum, qualified},
                                    {4, 60'000, kernel::column_info{kernel::column_type::symbol, 1, "st"}}});
    auto symbols = std::make_shared<std::unordered_map<std::string, symbol_codes>>();
    (*symbols)["st"][-2] = "x";
    message.symbols = symbols;
    message.bucket_duration.months = 1;
    message.bucket_duration.seconds = -1;
    message.column_names = {{0, "v"}};
    message.query_time = query_time_reference_ns + 128;

    const auto expected =
        concat({header,
                table_bytes,
                // Column v (double 0, index 0, no symbol table), 1 s shards, flags 1.
                {0x01, 0x01, 'v', 0x00, 0x00, 0x04, 0xE8, 0x07, 0x00, 0x01},
                // No interval; order descending (1), limit 300.
                {0x00, 0x01, 0xAC, 0x02},
                {0x03, 0x80, 0x03, 0x04, 0x03, 0x80},
                {0x15, 0xFF, 0x00, 0x04, 0x01, 0x02, 0x01, 'w'},
                // sum (9) of t.v->'k'->-1, no parameters.
                {0x01, 0x09, 0x01, 't', 0x01, 'v', 0xFF, 0xFE, 0x02, 0x00, 0x01, 'k', 0x01, 0xFF, 0xFF, 0xFF,
                 0xFF, 0x00},
                // Position 4, period 60 000, symbol (5), index 1, table "st".
                {0x04, 0xE0, 0xD4, 0x03, 0x05, 0x01, 0x80, 0x02, 's', 't'},
                // One table "st", one code -2 (8 bytes) for "x".
                {0x04, 0x01, 0x02, 's', 't', 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'x'},
                // 0 years, 1 month, 0 days, -1 s (ten bytes), 0 ns.
                {0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
                {0x01, 0x00, 0x01, 'v'},
                {0x04, 0x80, 0x01}});
    EXPECT_EQ(content_of(serialize_as_payload(message)), expected);

    protocol::payload_buffers kept;
    const auto [error, payload] = serialize_as_payload(message, kept);
    EXPECT_FALSE(error);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(bytes(payload.data, payload.data + payload.size), expected);
}

TEST(evaluate_aggregation_message, one_request_per_node_with_the_callers_tag)
{
    const client::test_support::simulated_ring model{3};
    client::transaction_token transaction;
    for (std::size_t i = 0; i < 3; ++i)
        transaction.ring.arcs.push_back(model.arc_of(i));
    client::batch_token token{transaction};
    ASSERT_EQ(
        client::detail::prepare_ordered_batch(token, first_timestamp_request(), [] { return 0x80000007u; }),
        yvo_e_ok);
    ASSERT_EQ(token.ordered_batch.size(), 3u);
    ASSERT_EQ(token.buffers.size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto & request = token.ordered_batch.requests[i];
        EXPECT_EQ(request.target, model.nodes[i].reference);
        EXPECT_EQ(request.request_id, 0x80000007u);
        EXPECT_EQ(request.payload.data, token.buffers.front()->data());
    }

    client::test_support::log_capture logs;
    client::batch_token empty{client::transaction_token{}};
    EXPECT_EQ(client::detail::prepare_ordered_batch(empty, first_timestamp_request(), [] { return 0u; }),
              yvo_e_unstable_cluster);
    EXPECT_THAT(logs.messages(), testing::Contains("could not determine any node in cluster, ring size: 0"));
}

} // namespace YVO_FILE_ID
