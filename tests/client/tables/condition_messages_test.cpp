// The four time-series messages that carry conditions, byte for byte as the
// nodes read them. Every expected image is written out from the layout.

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "client/tables/update_where_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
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

bytes text(std::string_view value)
{
    bytes out{static_cast<std::uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

boost::asio::const_buffer table_name(std::string_view name)
{
    return name.empty() ? boost::asio::const_buffer{}
                        : boost::asio::const_buffer{name.data(), name.size() + 1};
}

bytes content_of(const protocol::serialized_payload & serialized)
{
    const auto & [error, payload, owner] = serialized;
    EXPECT_FALSE(error);
    EXPECT_EQ(payload.data, owner->data());
    EXPECT_EQ(payload.size, owner->size());
    return {payload.data, payload.data + payload.size};
}

query::conditional_expression column(std::string name)
{
    return query::identifier{std::move(name)};
}

// "t" with a symbol column s (table st, index 1) and an int64 column v
// (index 0); 1 s shards, no expiry, flags 1.
query::ast::table_info two_columns()
{
    query::ast::table_info info;
    info.columns["v"] = kernel::column_info{kernel::column_type::int64, 0, std::nullopt};
    info.columns["s"] = kernel::column_info{kernel::column_type::symbol, 1, std::string{"st"}};
    info.shard_size = 1000;
    info.flags = 1;
    return info;
}

// Columns by name (s before v), then shard size, time to live, flags.
const bytes two_columns_image{0x02, 0x01, 0x73, 0x05, 0x01, 0x80, 0x02, 0x73, 0x74,
                              0x01, 0x76, 0x02, 0x00, 0x04, 0xE8, 0x07, 0x00, 0x01};
// No columns, three zero numbers.
const bytes empty_table_image{0x00, 0x00, 0x00, 0x00};
const bytes true_condition{0x03, 0x80};

TEST(condition_messages, delete_where)
{
    delete_where empty;
    EXPECT_EQ(content_of(serialize_as_payload(empty)),
              concat({{0x89, 0x00, 0x05}, {0x00}, empty_table_image, {0x00}, true_condition, {0x80}}));
    EXPECT_EQ(std::get<1>(serialize_as_payload(empty)).kind, 1u);

    delete_where full;
    full.table = table_name("t");
    full.info = two_columns();
    full.ranges = {{{1, 0}, {2, 0}}};
    full.where = query::make_condition(query::equal{}, column("s"), std::string{"a"});
    full.symbols = std::make_shared<const std::unordered_map<std::string, symbol_codes>>(
        std::unordered_map<std::string, symbol_codes>{{"st", {{7, "a"}}}});
    EXPECT_EQ(content_of(serialize_as_payload(full)),
              concat({{0x89, 0x00, 0x05},
                      {0x02, 0x74, 0x00},
                      two_columns_image,
                      {0x01, 0x01, 0x00, 0x02, 0x00},
                      {0x0F, 0x07, 0x00, 0x01, 0x73, 0x05, 0x01, 0x61},
                      {0x04, 0x01, 0x02, 0x73, 0x74, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x61}}));

    // A set pointer to no tables is not the null pointer.
    empty.symbols = std::make_shared<const std::unordered_map<std::string, symbol_codes>>();
    EXPECT_EQ(content_of(serialize_as_payload(empty)),
              concat({{0x89, 0x00, 0x05}, {0x00}, empty_table_image, {0x00}, true_condition, {0x04, 0x00}}));
}

TEST(condition_messages, delete_where_duplicate)
{
    delete_where_duplicate message;
    message.columns = {{static_cast<kernel::ts_column_index>(-1), "$timestamp"}, {1, "v"}};
    message.where = query::make_condition(query::greater{}, column("v"), std::int64_t{3});
    EXPECT_EQ(content_of(serialize_as_payload(message)),
              concat({{0x8E, 0x00, 0x02},
                      {0x00},
                      empty_table_image,
                      {0x00},
                      {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
                      text("$timestamp"),
                      {0x01, 0x01, 0x76},
                      {0x13, 0x07, 0x00, 0x01, 0x76, 0x01, 0x03, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(std::get<1>(serialize_as_payload(message)).kind, 1u);
}

TEST(condition_messages, update_where)
{
    update_where message;
    message.table = table_name("t");
    message.assignments.emplace(2, query::make_condition(query::minus{}, column("v"), std::int64_t{1}));
    EXPECT_EQ(content_of(serialize_as_payload(message)),
              concat({{0x8A, 0x00, 0x06},
                      {0x02, 0x74, 0x00},
                      empty_table_image,
                      {0x00},
                      true_condition,
                      {0x80},
                      {0x01, 0x02},
                      {0x1B, 0x07, 0x00, 0x01, 0x76, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(std::get<1>(serialize_as_payload(message)).kind, 1u);

    message.assignments.clear();
    EXPECT_EQ(content_of(serialize_as_payload(message)), concat({{0x8A, 0x00, 0x06},
                                                                 {0x02, 0x74, 0x00},
                                                                 empty_table_image,
                                                                 {0x00},
                                                                 true_condition,
                                                                 {0x80},
                                                                 {0x00}}));
}

TEST(condition_messages, evaluate_select)
{
    evaluate_select message;
    message.limit = 10;
    message.order = query::ast::sort_order::desc;
    message.second_condition = query::make_condition(query::equal{}, column("x"), std::int64_t{5});
    message.columns = {0, 2};
    EXPECT_EQ(content_of(serialize_as_payload(message)),
              concat({{0x97, 0x00, 0x02},
                      {0x00},
                      empty_table_image,
                      {0x00},
                      // The order comes before the row count.
                      {0x01, 0x0A},
                      true_condition,
                      {0x0F, 0x07, 0x00, 0x01, 0x78, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0},
                      // The default restriction.
                      {0x15, 0xFF, 0x00, 0x04, 0x00},
                      {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0},
                      {0x80}}));
    EXPECT_EQ(std::get<1>(serialize_as_payload(message)).kind, 2u);

    message = evaluate_select{};
    message.table = table_name("t");
    message.restriction.type = static_cast<kernel::restriction_type>(3);
    message.restriction.column_type = 5;
    message.restriction.column_index = 1;
    message.restriction.symbol_table = "st";
    message.restriction.columns = {{0, "v"}};
    EXPECT_EQ(content_of(serialize_as_payload(message)),
              concat({{0x97, 0x00, 0x02},
                      {0x02, 0x74, 0x00},
                      empty_table_image,
                      {0x00},
                      {0x00, 0x00},
                      true_condition,
                      true_condition,
                      {0x03, 0x05, 0x01, 0x80, 0x02, 0x73, 0x74, 0x01, 0x00, 0x01, 0x76},
                      {0x00},
                      {0x80}}));
}

// The second form files the buffer with the caller and hands out the same
// bytes.
TEST(condition_messages, kept_buffers)
{
    protocol::payload_buffers kept;
    delete_where message;
    message.table = table_name("abc");
    const auto [error, payload] = serialize_as_payload(message, kept);
    EXPECT_FALSE(error);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(payload.data, kept.front()->data());
    EXPECT_EQ(bytes(payload.data, payload.data + payload.size), content_of(serialize_as_payload(message)));
}

} // namespace YVO_FILE_ID
