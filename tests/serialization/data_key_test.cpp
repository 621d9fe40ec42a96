#include "serialization/kernel/data_key_codec.hpp"

#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <unordered_set>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace YVO_FILE_ID {

using namespace yvo::test;
using yvo::kernel::data_key;
using yvo::serialization::codec;
using yvo::serialization::error;

yvo::buffer bytes_of(std::string_view text)
{
    return yvo::buffer{yvo::slice{reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}};
}

data_key make_key(std::string_view name, std::uint64_t a, std::uint64_t b, std::uint32_t c)
{
    data_key key;
    key.name = bytes_of(name);
    key.number_a = a;
    key.number_b = b;
    key.id.w0 = 11;
    key.id.w3 = 44;
    key.number_c = c;
    return key;
}

TEST(data_key, round_trip)
{
    const data_key key = make_key("col", 300, 1, 5);
    const bytes wire = encoded(key);
    EXPECT_EQ(wire.size(), 1u + 3 + 2 + 1 + 32 + 1);
    auto view = view_of(wire);
    data_key decoded;
    ASSERT_FALSE(codec<data_key>::decode(view, decoded));
    EXPECT_EQ(view.size(), 0u);
    EXPECT_EQ(decoded, key);
}

TEST(data_key, cut_number_leaves_the_later_fields)
{
    const bytes wire = {0x01, 'n', 0x05, 0x80};
    auto view = view_of(wire);
    data_key key;
    key.id.w2 = 99;
    key.number_c = 7;
    EXPECT_EQ(codec<data_key>::decode(view, key), error::truncated_input);
    EXPECT_EQ(key.number_a, 5u);
    EXPECT_EQ(key.id.w2, 99u);
    EXPECT_EQ(key.number_c, 7u);
}

TEST(data_key, equality_and_hash)
{
    const data_key a = make_key("x", 1, 2, 3);
    const data_key c_differs = make_key("x", 1, 2, 4);
    EXPECT_NE(a, c_differs);
    EXPECT_EQ(std::hash<data_key>{}(a), std::hash<data_key>{}(c_differs));

    data_key absent = make_key("", 1, 2, 3);
    data_key empty = make_key("", 1, 2, 3);
    absent.name = yvo::buffer{};
    empty.name = yvo::buffer{0};
    EXPECT_EQ(absent, empty);
    EXPECT_EQ(yvo::kernel::hash_value(absent), yvo::kernel::hash_value(empty));

    EXPECT_NE(make_key("x", 1, 2, 3), make_key("y", 1, 2, 3));
    EXPECT_NE(make_key("x", 1, 2, 3), make_key("x", 9, 2, 3));
}

TEST(data_key, hash_follows_the_combination_of_name_and_numbers)
{
    const data_key key = make_key("name", 7, 9, 0);
    const std::uint64_t name_hash = XXH3_64bits("name", 4);
    std::uint64_t s = 7;
    s ^= 9 + 0x9E3779B9u + (s << 6) + (s >> 2);
    s ^= name_hash + 0x9E3779B9u + (s << 6) + (s >> 2);
    EXPECT_EQ(yvo::kernel::hash_value(key), s);
}

TEST(data_key, zero_length_name_decodes_empty_and_keys_a_hash_set)
{
    const bytes wire = concat({{0x00, 0x01, 0x02}, repeat(0x00, 32), {0x03}});
    auto view = view_of(wire);
    data_key decoded;
    ASSERT_FALSE(codec<data_key>::decode(view, decoded));
    EXPECT_TRUE(decoded.name.empty());

    std::unordered_set<data_key> keys;
    keys.insert(std::move(decoded));
    data_key same;
    same.number_a = 1;
    same.number_b = 2;
    same.number_c = 3;
    EXPECT_TRUE(keys.contains(same));
}

TEST(data_key, move_takes_the_name)
{
    data_key source = make_key("abc", 1, 2, 3);
    data_key target{std::move(source)};
    EXPECT_EQ(target.name.size(), 3u);
    EXPECT_TRUE(source.name.empty());
    EXPECT_EQ(source.number_a, 1u);
}

} // namespace YVO_FILE_ID
