// The requests every ring node receives with one content: bytes written out
// by hand, read back, and refused when cut short, overlong or mislabelled.

#include "errors/serialization_error.hpp"
#include "serialization/protocol/decode_payload.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::test::bytes;
using namespace yvo::protocol;
using yvo::kernel::column_info;
using yvo::kernel::column_type;
using yvo::serialization::error;
using yvo::serialization::make_error_code;

boost::asio::const_buffer with_zero(std::string_view name)
{
    return name.empty() ? boost::asio::const_buffer{}
                        : boost::asio::const_buffer{name.data(), name.size() + 1};
}

template <typename Message> bytes payload_of(const Message & message)
{
    const auto [failure, payload, owner] = serialize_as_payload(message);
    EXPECT_FALSE(failure);
    EXPECT_EQ(payload.kind, Message::kind);
    // One buffer of exactly the message, which the payload starts.
    EXPECT_EQ(payload.data, owner->data());
    EXPECT_EQ(payload.size, owner->size());
    return {payload.data, payload.data + payload.size};
}

template <typename Message> boost::system::error_code decode(const bytes & wire, Message & message)
{
    return decode_payload(yvo::serialization::read_view{wire.data(), wire.size()}, message);
}

// Every shorter prefix is refused as truncated, one byte more as unexpected,
// and the whole reads back to the same bytes.
template <typename Message> Message read_back(const bytes & wire)
{
    for (std::size_t size = 0; size < wire.size(); ++size) {
        Message cut;
        EXPECT_EQ(decode(bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(size)), cut),
                  make_error_code(error::truncated_input))
            << "prefix of " << size << " bytes";
    }
    Message longer;
    bytes extended = wire;
    extended.push_back(0);
    EXPECT_EQ(decode(extended, longer), make_error_code(error::unexpected_byte));

    Message message;
    EXPECT_FALSE(decode(wire, message));
    EXPECT_EQ(payload_of(message), wire);
    return message;
}

std::string_view text_of(boost::asio::const_buffer bytes)
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

// "a" int64 at index 1 and "s" symbol at index 2 with table "q"; one day
// shards, 60 s time to live, flags 1.
yvo::query::ast::table_info two_columns()
{
    yvo::query::ast::table_info info;
    info.columns.emplace("s", column_info{column_type::symbol, 2, "q"});
    info.columns.emplace("a", column_info{column_type::int64, 1, std::nullopt});
    info.shard_size = 86'400'000;
    info.ttl = 60;
    info.flags = 1;
    return info;
}

// The same description on the wire: columns by name.
const bytes two_columns_wire{0x02, 0x01, 0x61, 0x02, 0x01, 0x04, 0x01, 0x73, 0x05, 0x02,
                             0x80, 0x01, 0x71, 0x80, 0xB8, 0x99, 0x29, 0x3C, 0x01};

bytes operator+(bytes left, const bytes & right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(ring_wide_requests, range_deletion_of_nothing_is_a_few_bytes)
{
    ts::delete_range message;
    const bytes wire{0x8B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(payload_of(message), wire);
    const auto back = read_back<ts::delete_range>(wire);
    EXPECT_EQ(back.table.size(), 0u);
    EXPECT_TRUE(back.info.columns.empty());
    EXPECT_TRUE(back.ranges.empty());
}

TEST(ring_wide_requests, trim_with_columns_and_a_range_before_the_epoch)
{
    ts::trim message;
    message.table = with_zero("t");
    message.info = two_columns();
    message.ranges = {{{-1, 500'000'000}, {1, 0}}};
    // The begin seconds take ten bytes.
    const bytes wire = bytes{0x93, 0x00, 0x02, 0x02, 0x74, 0x00} + two_columns_wire +
                       bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0x01, 0x80, 0xCA, 0xB5, 0xEE, 0x01, 0x01, 0x00};
    EXPECT_EQ(payload_of(message), wire);

    const auto back = read_back<ts::trim>(wire);
    EXPECT_EQ(text_of(back.table), std::string_view("t\0", 2));
    ASSERT_EQ(back.info.columns.size(), 2u);
    EXPECT_EQ(back.info.columns.at("s").symtable, "q");
    EXPECT_EQ(back.info.columns.at("a").symtable, std::nullopt);
    EXPECT_EQ(back.info.columns.at("a").type, column_type::int64);
    EXPECT_EQ(back.info.shard_size, 86'400'000u);
    EXPECT_EQ(back.info.ttl, 60u);
    ASSERT_EQ(back.ranges.size(), 1u);
    EXPECT_EQ(back.ranges[0].begin.tv_sec, -1);
    EXPECT_EQ(back.ranges[0].begin.tv_nsec, 500'000'000);
}

TEST(ring_wide_requests, repair_and_corruption_end_with_their_kind_and_mode)
{
    ts::repair repair;
    repair.table = with_zero("t");
    repair.info.shard_size = 1000;
    repair.info.flags = 1;
    repair.ranges = {{{1, 2}, {3, 4}}};
    repair.repair = 1;
    const bytes head{0x02, 0x74, 0x00, 0x00, 0xE8, 0x07, 0x00, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04};
    const bytes repair_wire = bytes{0xBE, 0x00, 0x01} + head + bytes{0x01, 0x00};
    EXPECT_EQ(payload_of(repair), repair_wire);
    EXPECT_EQ(read_back<ts::repair>(repair_wire).repair, 1);

    // A kind of no known form travels with every bit set.
    repair.repair = 0xFFFF;
    EXPECT_EQ(payload_of(repair), (bytes{0xBE, 0x00, 0x01} + head + bytes{0xFF, 0xFF}));

    ts::corrupt corrupt;
    corrupt.table = repair.table;
    corrupt.info = repair.info;
    corrupt.ranges = repair.ranges;
    corrupt.mode = 7;
    const bytes corrupt_wire = bytes{0xBF, 0x00, 0x01} + head + bytes{0x07};
    EXPECT_EQ(payload_of(corrupt), corrupt_wire);
    EXPECT_EQ(read_back<ts::corrupt>(corrupt_wire).mode, 7);
}

TEST(ring_wide_requests, column_deletion_and_analysis_carry_indexes_as_words)
{
    ts::delete_columns deletion;
    deletion.table = with_zero("t");
    deletion.info.shard_size = 10;
    deletion.columns = {3, -1};
    const bytes deletion_wire{0x95, 0x00, 0x02, 0x02, 0x74, 0x00, 0x00, 0x0A, 0x00,
                              0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(payload_of(deletion), deletion_wire);
    EXPECT_EQ(read_back<ts::delete_columns>(deletion_wire).columns, (ts::column_words{3, -1}));

    ts::analyze analysis;
    analysis.info.shard_size = 10;
    analysis.ranges = {{{1, 0}, {2, 0}}};
    const bytes analysis_wire{0x8F, 0x00, 0x02, 0x00, 0x00, 0x0A, 0x00,
                              0x00, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00};
    EXPECT_EQ(payload_of(analysis), analysis_wire);
    EXPECT_TRUE(read_back<ts::analyze>(analysis_wire).columns.empty());
}

TEST(ring_wide_requests, class_words)
{
    EXPECT_EQ(ts::trim::kind, 0u);
    EXPECT_EQ(ts::repair::kind, 0u);
    EXPECT_EQ(ts::corrupt::kind, 0u);
    EXPECT_EQ(ts::delete_range::kind, 1u);
    EXPECT_EQ(ts::delete_columns::kind, 1u);
    EXPECT_EQ(ts::analyze::kind, 2u);
}

TEST(ring_wide_requests, a_column_index_of_all_bits_takes_ten_bytes)
{
    ts::delete_range message;
    message.info.columns.emplace("$timestamp",
                                 column_info{column_type::timestamp, ~std::uint64_t{0}, std::nullopt});
    const bytes name{0x0A, '$', 't', 'i', 'm', 'e', 's', 't', 'a', 'm', 'p'};
    const bytes wire =
        bytes{0x8B, 0x00, 0x02, 0x00, 0x01} + name +
        bytes{0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(payload_of(message), wire);
    EXPECT_EQ(read_back<ts::delete_range>(wire).info.columns.at("$timestamp").index, ~std::uint64_t{0});
}

TEST(ring_wide_requests, refusals)
{
    ts::trim trim;
    // Another message's header.
    EXPECT_EQ(decode(bytes{0x8B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, trim),
              make_error_code(error::unexpected_byte));
    // The right number in another version.
    EXPECT_EQ(decode(bytes{0x93, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, trim),
              make_error_code(error::unexpected_byte));
    // A column count, a range count and a word count far beyond the bytes
    // left are refused before anything is sized.
    EXPECT_EQ(decode(bytes{0x93, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00}, trim),
              make_error_code(error::truncated_input));
    EXPECT_EQ(
        decode(bytes{0x93, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x01, 0x02}, trim),
        make_error_code(error::truncated_input));
    ts::delete_columns deletion;
    EXPECT_EQ(decode(bytes{0x95, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05,
                           0x06, 0x07, 0x08, 0x09},
                     deletion),
              make_error_code(error::truncated_input));
    // A symbol-table marker that is neither present nor absent.
    ts::delete_range range;
    EXPECT_EQ(
        decode(bytes{0x8B, 0x00, 0x02, 0x00, 0x01, 0x01, 0x61, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00},
               range),
        make_error_code(error::unexpected_byte));
}

} // namespace YVO_FILE_ID
