#include "serialization/auth/acl_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace {

TEST(acl_codec, merges_the_entries_of_one_user)
{
    const bytes wire = concat({varint(3), varint(7), varint(1), varint(8), varint(9), varint(2), varint(0),
                               varint(7), varint(4), varint(16)});
    auth::acl list;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, list, &consumed));
    EXPECT_EQ(consumed, wire.size());
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries().at(7), (auth::privilege_sets{5, 24}));
    EXPECT_EQ(list.entries().at(9), (auth::privilege_sets{2, 0}));
}

TEST(acl_codec, failures)
{
    auth::acl list;
    EXPECT_EQ(decode_from(concat({varint(1), varint(7), varint(1)}), list),
              serialization::error::truncated_input);
    EXPECT_EQ(decode_from(concat({varint(100), varint(7), varint(1), varint(1)}), list),
              serialization::error::truncated_input);
    // A user number of more than five bytes does not fit 32 bits.
    EXPECT_EQ(decode_from(concat({varint(1), repeat(0xFF, 5), {0x01}, varint(0), varint(0)}), list),
              serialization::error::truncated_input);
}

} // namespace
} // namespace yvo::test
