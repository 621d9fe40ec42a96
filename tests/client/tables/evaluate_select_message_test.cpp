// The select request with every field filled, byte for byte as the nodes read
// it; each image is written out from the layout, field after field.

#include "client/tables/evaluate_select_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

bytes image_of(const evaluate_select & message)
{
    const auto [error, payload, owner] = serialize_as_payload(message);
    EXPECT_FALSE(error);
    return {payload.data, payload.data + payload.size};
}

query::conditional_expression v_equals(std::int64_t value)
{
    return query::make_condition(query::equal{}, query::identifier{"v"}, value);
}

// Header 151 (97 00), format 2.
const bytes header{0x97, 0x00, 0x02};
// Column count 1: "v", int64 (2), index 0, no symbol table (04); then shard
// size 3 600 000 ms (80 DD DB 01), no expiry, kind 0.
const bytes one_column_table{0x01, 0x01, 'v', 0x02, 0x00, 0x04, 0x80, 0xDD, 0xDB, 0x01, 0x00, 0x00};
// v = 7 and v = 9: equal (0F), then the column and the int64 literal.
const bytes v_equals_7{0x0F, 0x07, 0x00, 0x01, 'v', 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0};
const bytes v_equals_9{0x0F, 0x07, 0x00, 0x01, 'v', 0x01, 0x09, 0, 0, 0, 0, 0, 0, 0};
const bytes true_condition{0x03, 0x80};
const bytes no_restriction{0x15, 0xFF, 0x00, 0x04, 0x00};

query::ast::table_info one_column()
{
    query::ast::table_info info;
    info.columns["v"] = kernel::column_info{kernel::column_type::int64, 0, std::nullopt};
    info.shard_size = 3'600'000;
    return info;
}

TEST(evaluate_select_message, every_field_in_wire_order)
{
    const std::string table = "t";
    evaluate_select message;
    message.table = boost::asio::const_buffer{table.data(), table.size() + 1};
    message.info = one_column();
    // [1 s, 2 s) and [-1 s + 5 ns, 0 s): a negative second is ten bytes.
    message.ranges = {{{1, 0}, {2, 0}}, {{-1, 5}, {0, 0}}};
    message.limit = 300;
    message.order = query::ast::sort_order::desc;
    message.first_condition = v_equals(7);
    message.second_condition = v_equals(9);
    message.columns = {0, 1, 300};
    message.symbols = std::make_shared<const std::unordered_map<std::string, symbol_codes>>(
        std::unordered_map<std::string, symbol_codes>{{"st", {{-2, "ab"}}}});
    EXPECT_EQ(image_of(message),
              concat({header,
                      {0x02, 't', 0x00},
                      one_column_table,
                      {0x02, 0x01, 0x00, 0x02, 0x00},
                      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05, 0x00, 0x00},
                      // Descending, then the limit 300 (AC 02).
                      {0x01, 0xAC, 0x02},
                      v_equals_7,
                      v_equals_9,
                      no_restriction,
                      // Three columns, 8 bytes each.
                      {0x03},
                      {0x00, 0, 0, 0, 0, 0, 0, 0},
                      {0x01, 0, 0, 0, 0, 0, 0, 0},
                      {0x2C, 0x01, 0, 0, 0, 0, 0, 0},
                      // Present (04), one table "st", one symbol: code -2 in 8 bytes, "ab".
                      {0x04, 0x01, 0x02, 's', 't', 0x01},
                      {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                      {0x02, 'a', 'b'}}));
}

TEST(evaluate_select_message, empty_fields_keep_their_counts)
{
    evaluate_select message;
    // An empty name is the length 0 alone; no columns still carry the count.
    EXPECT_EQ(image_of(message), concat({header,
                                         {0x00},
                                         {0x00, 0x00, 0x00, 0x00},
                                         {0x00},
                                         {0x00, 0x00},
                                         true_condition,
                                         true_condition,
                                         no_restriction,
                                         {0x00},
                                         {0x80}}));

    // A present map without tables is not the null pointer.
    message.symbols = std::make_shared<const std::unordered_map<std::string, symbol_codes>>();
    EXPECT_EQ(image_of(message), concat({header,
                                         {0x00},
                                         {0x00, 0x00, 0x00, 0x00},
                                         {0x00},
                                         {0x00, 0x00},
                                         true_condition,
                                         true_condition,
                                         no_restriction,
                                         {0x00},
                                         {0x04, 0x00}}));
}

TEST(evaluate_select_message, restriction_with_and_without_symbol_table)
{
    evaluate_select message;
    // last (1) of a double column (type 0) at index 4, no symbol table.
    message.restriction.type = static_cast<kernel::restriction_type>(1);
    message.restriction.column_type = 0;
    message.restriction.column_index = 4;
    message.restriction.columns = {{2, "w"}, {130, "xy"}};
    const auto tail = [](bytes restriction) {
        return concat({header,
                       {0x00},
                       {0x00, 0x00, 0x00, 0x00},
                       {0x00},
                       {0x00, 0x00},
                       true_condition,
                       true_condition,
                       restriction,
                       {0x00},
                       {0x80}});
    };
    EXPECT_EQ(image_of(message),
              tail({0x01, 0x00, 0x04, 0x04, 0x02, 0x02, 0x01, 'w', 0x82, 0x01, 0x02, 'x', 'y'}));

    // max (3) of a symbol column (type 5) at index 1 with the table "st".
    message.restriction.type = static_cast<kernel::restriction_type>(3);
    message.restriction.column_type = 5;
    message.restriction.column_index = 1;
    message.restriction.symbol_table = "st";
    message.restriction.columns.clear();
    EXPECT_EQ(image_of(message), tail({0x03, 0x05, 0x01, 0x80, 0x02, 's', 't', 0x00}));
}

} // namespace YVO_FILE_ID
