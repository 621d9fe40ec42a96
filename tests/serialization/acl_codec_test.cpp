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

// Users in descending order, each twice, into a list that already holds some:
// the result is sorted with the privileges of each user merged. 160 000
// entries once took a sorted insert each (seconds); they are now one sort.
TEST(acl_codec, long_unordered_list_merges_in_one_pass)
{
    constexpr std::uint32_t users = 80'000;
    bytes wire;
    const auto leb128 = [&wire](std::uint64_t value) {
        for (; value >= 0x80; value >>= 7) wire.push_back(static_cast<std::uint8_t>(value | 0x80));
        wire.push_back(static_cast<std::uint8_t>(value));
    };
    leb128(2 * users);
    for (std::uint32_t round = 0; round < 2; ++round)
        for (std::uint32_t user = users; user-- > 0;) {
            leb128(user);
            leb128(std::uint64_t{1} << round);
            leb128(round);
        }
    auth::acl list;
    list.merge(5, {64, 64});
    list.merge(users + 1, {8, 0});
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, list, &consumed));
    EXPECT_EQ(consumed, wire.size());
    ASSERT_EQ(list.entries().size(), users + 1);
    std::uint32_t expected = 0;
    for (const auto & [user, privileges] : list.entries()) {
        ASSERT_EQ(user, expected == users ? users + 1 : expected);
        const std::uint64_t extra = user == 5 ? 64 : 0;
        const auth::privilege_sets merged =
            user == users + 1 ? auth::privilege_sets{8, 0} : auth::privilege_sets{3 | extra, 1 | extra};
        ASSERT_EQ(privileges, merged) << user;
        ++expected;
    }
}

TEST(acl_codec, entries_before_a_failure_stay_merged)
{
    // The third entry's own privileges end mid-number.
    const bytes wire = concat({varint(3), varint(9), varint(1), varint(0), varint(4), varint(2), varint(0),
                               varint(9), {0x80, 0x80}});
    auth::acl list;
    EXPECT_EQ(decode_from(wire, list), serialization::error::truncated_input);
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries().begin()->first, 4u);
    EXPECT_EQ(list.entries().at(9), (auth::privilege_sets{1, 0}));
}

} // namespace
} // namespace yvo::test
