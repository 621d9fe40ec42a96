// Payloads of the table requests against bytes written out by hand.

#include "log_capture.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/protocol/ts/table_listings.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::test::bytes;
using namespace yvo::protocol;

boost::asio::const_buffer with_zero(std::string_view name)
{
    return name.empty() ? boost::asio::const_buffer{}
                        : boost::asio::const_buffer{name.data(), name.size() + 1};
}

boost::asio::const_buffer text(std::string_view name)
{
    return {name.data(), name.size()};
}

template <typename Message> bytes payload_of(const Message & message)
{
    using yvo::protocol::serialize_as_payload;
    const auto [error, payload, owner] = serialize_as_payload(message);
    EXPECT_FALSE(error);
    EXPECT_EQ(payload.kind, Message::kind);
    return {payload.data, payload.data + payload.size};
}

yvo::kernel::column_description column(std::string_view name, yvo::kernel::column_type type,
                                       std::string_view symtable = {})
{
    return {with_zero(name), type, text(symtable)};
}

TEST(table_requests, root_of_a_table_with_one_double_column)
{
    ts::create_root root;
    root.table = with_zero("t");
    root.shard_size = std::chrono::milliseconds{86'400'000};
    root.columns = {column("x", yvo::kernel::column_type::double_)};
    root.flags = 1;
    EXPECT_EQ(payload_of(root), (bytes{0x6E, 0x00, 0x02, 0x02, 0x74, 0x00, 0x80, 0xB8, 0x99, 0x29, 0x00, 0x01,
                                       0x02, 0x78, 0x00, 0x00, 0x00, 0x04, 0x01}));
    EXPECT_EQ(ts::create_root::kind, 1u);
}

TEST(table_requests, root_with_a_symbol_column_and_a_negative_ttl)
{
    ts::create_root root;
    root.table = with_zero("t");
    root.shard_size = std::chrono::milliseconds{1};
    root.ttl = std::chrono::seconds{-1};
    root.columns = {column("s", yvo::kernel::column_type::symbol, "sy")};
    root.flags = 4;
    EXPECT_EQ(payload_of(root),
              (bytes{0x6E, 0x00, 0x02, 0x02, 0x74, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0x01, 0x01, 0x02, 0x73, 0x00, 0x05, 0x02, 0x73, 0x79, 0x04, 0x04}));
}

yvo::kernel::ts_aggregated small_definition()
{
    yvo::kernel::ts_aggregated definition;
    definition.sample_size = 2;
    definition.watermark = std::chrono::seconds{3};
    definition.durations = {std::chrono::nanoseconds{1}};
    definition.window_size = std::uint64_t{10};
    definition.hop_size = std::uint64_t{5};
    return definition;
}

// sample 2, watermark 3, one raw partition index 1, window 10, hop 5, no
// columns, no aggregations.
const bytes small_definition_bytes{0x02, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x00};

TEST(table_requests, root_of_an_aggregated_table_carries_its_definition)
{
    ts::create_root root;
    root.table = with_zero("a");
    root.shard_size = std::chrono::milliseconds{1};
    root.aggregated = small_definition();
    root.flags = 2;
    bytes expected{0x6E, 0x00, 0x02, 0x02, 0x61, 0x00, 0x01, 0x00, 0x00, 0x80};
    expected.insert(expected.end(), small_definition_bytes.begin(), small_definition_bytes.end());
    expected.push_back(0x02);
    EXPECT_EQ(payload_of(root), expected);
}

TEST(table_requests, bucket_of_an_aggregated_table)
{
    ts::create_aggregated_table_bucket bucket;
    bucket.table = with_zero("a");
    bucket.bucket = with_zero("b");
    bucket.aggregated = small_definition();
    bucket.direct = 0;
    bucket.ttl = std::chrono::seconds{60};
    bytes expected{0xBA, 0x00, 0x01, 0x02, 0x61, 0x00, 0x02, 0x62, 0x00};
    expected.insert(expected.end(), small_definition_bytes.begin(), small_definition_bytes.end());
    expected.insert(expected.end(), {0x00, 0x04, 0x3C});
    EXPECT_EQ(payload_of(bucket), expected);
}

TEST(table_requests, definition_decoding_refuses_an_undefined_window_kind)
{
    bytes wire = small_definition_bytes;
    wire[11] = 0x02;
    yvo::test::log_capture log;
    yvo::serialization::read_view view{wire.data(), wire.size()};
    yvo::kernel::ts_aggregated decoded;
    EXPECT_EQ(yvo::serialization::codec<yvo::kernel::ts_aggregated>::decode(view, decoded),
              yvo::serialization::make_error_code(yvo::serialization::error::inconsistent_result));
}

TEST(table_requests, alteration_messages)
{
    EXPECT_EQ(payload_of(ts::alter_root{with_zero("t"), std::chrono::seconds{60}}),
              (bytes{0x99, 0x00, 0x00, 0x02, 0x74, 0x00, 0x3C}));
    EXPECT_EQ(payload_of(ts::alter_root{with_zero("t"), std::chrono::seconds{0}}),
              (bytes{0x99, 0x00, 0x00, 0x02, 0x74, 0x00, 0x00}));

    ts::insert_columns insert{
        with_zero("t"),
        {column("y", yvo::kernel::column_type::int64), column("s", yvo::kernel::column_type::symbol, "q")}};
    EXPECT_EQ(payload_of(insert), (bytes{0x76, 0x00, 0x00, 0x02, 0x74, 0x00, 0x02, 0x02, 0x79, 0x00, 0x02,
                                         0x00, 0x02, 0x73, 0x00, 0x05, 0x01, 0x71}));
    EXPECT_EQ(payload_of(ts::insert_columns{with_zero("t"), {}}),
              (bytes{0x76, 0x00, 0x00, 0x02, 0x74, 0x00, 0x00}));

    // Dropping column a of t, and renaming a to bc and d to e: each name with its zero.
    EXPECT_EQ(payload_of(ts::drop_columns{with_zero("t"), {with_zero("a")}}),
              (bytes{0x94, 0x00, 0x00, 0x02, 0x74, 0x00, 0x01, 0x02, 0x61, 0x00}));
    EXPECT_EQ(payload_of(ts::rename_columns{
                  with_zero("t"), {{with_zero("a"), with_zero("bc")}, {with_zero("d"), with_zero("e")}}}),
              (bytes{0x8C, 0x00, 0x00, 0x02, 0x74, 0x00, 0x02, 0x02, 0x61, 0x00,
                     0x03, 0x62, 0x63, 0x00, 0x02, 0x64, 0x00, 0x02, 0x65, 0x00}));

    const char name[] = "n";
    EXPECT_EQ(
        payload_of(ts::embedded_put{with_zero("t"), with_zero("e"), {name, 2}, text("vv")}),
        (bytes{0xB9, 0x00, 0x00, 0x02, 0x74, 0x00, 0x02, 0x65, 0x00, 0x02, 0x6E, 0x00, 0x02, 0x76, 0x76}));
    EXPECT_EQ(payload_of(ts::nuke_bucket{with_zero("t"), with_zero("b")}),
              (bytes{0x8D, 0x00, 0x00, 0x02, 0x74, 0x00, 0x02, 0x62, 0x00}));
}

TEST(table_requests, listings_and_expiry)
{
    EXPECT_EQ(payload_of(ts::expire_by_size{with_zero("t"), 300}),
              (bytes{0x84, 0x00, 0x00, 0x02, 0x74, 0x00, 0xAC, 0x02}));
    EXPECT_EQ(ts::expire_by_size::kind, 1u);
    EXPECT_EQ(payload_of(ts::get_shards{with_zero("t")}), (bytes{0xC0, 0x00, 0x00, 0x02, 0x74, 0x00}));
    EXPECT_EQ(ts::get_shards::kind, 2u);

    ts::get_timestamps timestamps;
    timestamps.table = with_zero("t");
    timestamps.shard_size = 1000;
    timestamps.columns = {2};
    timestamps.ranges = {{{1, 2}, {3, 4}}};
    timestamps.extra = 7;
    EXPECT_EQ(payload_of(timestamps),
              (bytes{0x85, 0x00, 0x01, 0x02, 0x74, 0x00, 0xE8, 0x07, 0x01, 0x02, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x07, 0x00}));
}

TEST(table_requests, corruption_request)
{
    ts::corrupt message;
    message.table = with_zero("t");
    message.info.columns.emplace(
        "x", yvo::kernel::column_info{yvo::kernel::column_type::double_, 1, std::nullopt});
    message.info.columns.emplace("s", yvo::kernel::column_info{yvo::kernel::column_type::symbol, 2, "q"});
    message.info.shard_size = 10;
    message.info.ttl = 0;
    message.info.flags = 1;
    message.ranges = {{{1, 0}, {2, 0}}};
    message.mode = 3;
    // Columns by name: "s" before "x".
    EXPECT_EQ(payload_of(message),
              (bytes{0xBF, 0x00, 0x01, 0x02, 0x74, 0x00, 0x02, 0x01, 0x73, 0x05, 0x02, 0x80, 0x01, 0x71,
                     0x01, 0x78, 0x00, 0x01, 0x04, 0x0A, 0x00, 0x01, 0x01, 0x01, 0x00, 0x02, 0x00, 0x03}));
}

} // namespace YVO_FILE_ID
