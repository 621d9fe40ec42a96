#include "serialization/protocol/ts/get_columns.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::test::bytes;
using yvo::test::concat;
using yvo::test::repeat;

// The name with its terminating zero, as senders hand it over.
boost::asio::const_buffer table_name(std::string_view name)
{
    return name.empty() ? boost::asio::const_buffer{}
                        : boost::asio::const_buffer{name.data(), name.size() + 1};
}

bytes content_of(const yvo::protocol::opaque_payload & payload)
{
    return {payload.data, payload.data + payload.size};
}

yvo::protocol::ts::get_range abc_request()
{
    yvo::protocol::ts::get_range request;
    request.table = table_name("abc");
    request.shard_size = 86400000;
    request.column_index = 2;
    request.ranges = {{{60, 0}, {120, 0}}};
    return request;
}

TEST(get_range, encodes_every_field_in_order)
{
    const auto [error, payload, owner] = serialize_as_payload(abc_request());
    EXPECT_FALSE(error);
    EXPECT_EQ(payload.kind, 2u);
    EXPECT_EQ(payload.data, owner->data());
    EXPECT_EQ(payload.size, owner->size());
    const bytes expected{0x73, 0x00, 0x01, 0x04, 0x61, 0x62, 0x63, 0x00, 0x80, 0xB8, 0x99,
                         0x29, 0x02, 0x01, 0x3C, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(content_of(payload), expected);
}

TEST(get_range, edge_values_of_the_fields)
{
    const bytes minus_one = concat({repeat(0xFF, 9), {0x01}});
    const struct
    {
        const char * what;
        std::string_view name;
        std::int64_t shard_size;
        yvo::time::interval_list ranges;
        bytes expected;
    } cases[] = {
        {"no range", "", 1, {}, {0x73, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"negative seconds",
         "",
         1,
         {{{-1, 0}, {0, 5}}},
         concat(
             {{0x73, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01}, minus_one, {0x00, 0x00, 0x05, 0x00, 0x00, 0x00}})},
        {"largest shard size",
         "t",
         std::numeric_limits<std::int64_t>::max(),
         {},
         concat(
             {{0x73, 0x00, 0x01, 0x02, 't', 0x00}, repeat(0xFF, 8), {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00}})},
    };
    for (const auto & c : cases) {
        yvo::protocol::ts::get_range request;
        request.table = table_name(c.name);
        request.shard_size = c.shard_size;
        request.ranges = c.ranges;
        const auto [error, payload, owner] = serialize_as_payload(request);
        EXPECT_FALSE(error) << c.what;
        EXPECT_EQ(content_of(payload), c.expected) << c.what;
    }
}

TEST(get_range, an_empty_name_is_built_in_the_scratch_buffer)
{
    const auto [error, payload, owner] = serialize_as_payload(yvo::protocol::ts::get_range{});
    EXPECT_EQ(owner->size(), 10u);
    EXPECT_EQ(payload.data, owner->data());
}

TEST(get_range, the_second_form_keeps_the_buffer_in_the_list)
{
    yvo::protocol::payload_buffers buffers;
    const auto request = abc_request();
    const auto [first_error, first] = serialize_as_payload(request, buffers);
    const auto [second_error, second] = serialize_as_payload(request, buffers);
    EXPECT_FALSE(first_error);
    EXPECT_FALSE(second_error);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(first.data, buffers[0]->data());
    EXPECT_EQ(second.data, buffers[1]->data());
    EXPECT_EQ(content_of(first), content_of(second));
}

TEST(get_columns, encodes_the_name_after_the_header)
{
    const struct
    {
        std::string_view name;
        bytes expected;
    } cases[] = {
        {"abc", {0x75, 0x00, 0x02, 0x04, 0x61, 0x62, 0x63, 0x00}},
        {"", {0x75, 0x00, 0x02, 0x00}},
    };
    for (const auto & c : cases) {
        const auto [error, payload, owner] =
            yvo::protocol::serialize_as_payload(yvo::protocol::ts::get_columns{table_name(c.name)});
        EXPECT_FALSE(error);
        EXPECT_EQ(payload.kind, 2u);
        EXPECT_EQ(content_of(payload), c.expected);
        EXPECT_EQ(owner->size(), c.expected.size());
    }
}

} // namespace YVO_FILE_ID
