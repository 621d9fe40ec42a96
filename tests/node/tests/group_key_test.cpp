#include "node/engine/group_key.hpp"
#include "node/tests/stored_rows.hpp"
#include "node/wire_bytes.hpp"

#include "records/aggregation/values_tuple.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;
using hand_made::shard_builder;
using kernel::column_type;

// A row of values, a row of NULLs (empty text, INT64_MIN, a missing double
// and timestamp), and the first row again.
stored_shard keyed()
{
    return shard_builder{"t", {0, 1, 2}}
        .texts("k", {"ab", "", "ab"})
        .integers("i", {7, std::numeric_limits<std::int64_t>::min(), 7})
        .doubles("d", {1.5, std::nullopt, 1.5})
        .timestamps("ts", {yvo::timespec{5, 6}, std::nullopt, yvo::timespec{5, 6}})
        .build();
}

std::vector<const stored_column *> columns_of(const stored_shard & shard,
                                              const std::vector<key_column> & keys)
{
    std::vector<const stored_column *> columns;
    for (const auto & key : keys)
        columns.push_back(&shard.columns.at(key.name));
    return columns;
}

TEST(group_key, one_column_in_its_kinds_wire_form)
{
    const auto shard = keyed();
    const struct
    {
        key_column key;
        std::uint8_t kind;
        std::string values, nulls;
    } cases[] = {
        {{"k", column_type::string}, 1, varint(2) + "ab", varint(0)},
        {{"i", column_type::int64}, 3, word(7), word(0x8000000000000000ull)},
        {{"d", column_type::double_}, 2, word(0x3FF8000000000000ull), word(0x7FF8000000000000ull)},
        {{"ts", column_type::timestamp},
         4,
         varint(5) + varint(6),
         varint(0x8000000000000000ull) + varint(0x8000000000000000ull)},
    };
    for (const auto & item : cases) {
        const std::vector<key_column> keys{item.key};
        EXPECT_EQ(group_key_kind(keys), item.kind) << item.key.name;
        EXPECT_EQ(group_key_bytes(keys, columns_of(shard, keys), 0), item.values) << item.key.name;
        EXPECT_EQ(group_key_bytes(keys, columns_of(shard, keys), 1), item.nulls) << item.key.name;
    }
    EXPECT_EQ(group_key_kind({}), 0);
    EXPECT_EQ(group_key_bytes({}, {}, 0), "");
    // A text key over a column the shard lacks, or holds as numbers, is the
    // NULL text.
    const std::vector<key_column> text{{"k", column_type::string}};
    EXPECT_EQ(group_key_bytes(text, {nullptr}, 0), varint(0));
    EXPECT_EQ(group_key_bytes(text, {&shard.columns.at("i")}, 0), varint(0));
    EXPECT_EQ(group_key_bytes(text, {&shard.columns.at("k")}, 2), varint(2) + "ab");
}

TEST(group_key, several_columns_make_one_values_tuple)
{
    const auto shard = keyed();
    const std::vector<key_column> keys{{"k", column_type::string},
                                       {"i", column_type::int64},
                                       {"d", column_type::double_},
                                       {"ts", column_type::timestamp}};
    EXPECT_EQ(group_key_kind(keys), 5);
    const auto columns = columns_of(shard, keys);
    for (std::size_t row = 0; row < 2; ++row) {
        const auto bytes = group_key_bytes(keys, columns, row);
        aggregation::values_tuple tuple;
        EXPECT_TRUE(tuple.adopt(yvo::slice{bytes.data(), bytes.size()})) << row;
        EXPECT_TRUE(tuple.valid()) << row;
    }
    // Equal values make equal keys; NULLs make a key of their own.
    EXPECT_EQ(group_key_bytes(keys, columns, 0), group_key_bytes(keys, columns, 2));
    EXPECT_NE(group_key_bytes(keys, columns, 0), group_key_bytes(keys, columns, 1));
}

} // namespace YVO_FILE_ID
