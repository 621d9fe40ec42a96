#include "serialization/auth/acl_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

TEST(acl_codec, merges_the_entries_of_one_user)
{
    const bytes wire = concat({varint(3), varint(7), varint(2), varint(8), varint(9), varint(2), varint(0),
                               varint(7), varint(4), varint(16)});
    auth::acl list;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, list, &consumed));
    EXPECT_EQ(consumed, wire.size());
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries().at(7), (auth::acl::entry_privileges{6, 24}));
    EXPECT_EQ(list.entries().at(9), (auth::acl::entry_privileges{2, 0}));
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
        for (; value >= 0x80; value >>= 7)
            wire.push_back(static_cast<std::uint8_t>(value | 0x80));
        wire.push_back(static_cast<std::uint8_t>(value));
    };
    leb128(2 * users);
    for (std::uint32_t round = 0; round < 2; ++round)
        for (std::uint32_t user = users; user-- > 0;) {
            leb128(user);
            leb128(std::uint64_t{2} << round);
            leb128(8 * round);
        }
    auth::acl list;
    list.add_specific(5, 64);
    list.add_parent(5, 64);
    list.add_specific(users + 1, 8);
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, list, &consumed));
    EXPECT_EQ(consumed, wire.size());
    ASSERT_EQ(list.entries().size(), users + 1);
    std::uint32_t expected = 0;
    for (const auto & [user, privileges] : list.entries()) {
        ASSERT_EQ(user, expected == users ? users + 1 : expected);
        const std::uint64_t extra = user == 5 ? 64 : 0;
        const auth::acl::entry_privileges merged = user == users + 1
                                                       ? auth::acl::entry_privileges{8, 0}
                                                       : auth::acl::entry_privileges{6 | extra, 8 | extra};
        ASSERT_EQ(privileges, merged) << user;
        ++expected;
    }
}

TEST(acl_codec, entries_before_a_failure_stay_merged)
{
    // The third entry's own privileges end mid-number.
    const bytes wire = concat({varint(3),
                               varint(9),
                               varint(1),
                               varint(0),
                               varint(4),
                               varint(2),
                               varint(0),
                               varint(9),
                               {0x80, 0x80}});
    auth::acl list;
    EXPECT_EQ(decode_from(wire, list), serialization::error::truncated_input);
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries().begin()->first, 4u);
    EXPECT_EQ(list.entries().at(9), (auth::acl::entry_privileges{1, 0}));
}

TEST(acl_codec, a_user_whose_parent_set_is_cut_keeps_its_specific_set)
{
    const bytes wire = {0x01, 0x09, 0x04, 0x80};
    auth::acl list;
    EXPECT_EQ(decode_from(wire, list), serialization::error::truncated_input);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entries().at(9), (auth::acl::entry_privileges{4, 0}));
}

TEST(acl_codec, repeated_users_merge_in_user_order)
{
    // [user 7: 2, 0; user 3: 4, 0; user 7: 8, 0x1000], written by hand.
    const bytes wire = {0x03, 0x07, 0x02, 0x00, 0x03, 0x04, 0x00, 0x07, 0x08, 0x80, 0x20};
    auth::acl list;
    ASSERT_FALSE(decode_from(wire, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entries().nth(0)->first, 3u);
    EXPECT_EQ(list.entries().at(3), (auth::acl::entry_privileges{4, 0}));
    EXPECT_EQ(list.entries().at(7), (auth::acl::entry_privileges{0xA, 0x1000}));
}

TEST(acl_codec, merged_sets_are_normalised)
{
    // User 1 holds SELECT|INSERT, then DENIED: DENIED alone stays. User 2's
    // set has bits above the twentieth, which go.
    const bytes wire = concat(
        {{0x03}, {0x01, 0x06, 0x00}, {0x01, 0x01, 0x00}, {0x02}, varint(0x7F0000002), varint(0x300004)});
    auth::acl list;
    ASSERT_FALSE(decode_from(wire, list));
    EXPECT_EQ(list.entries().at(1), (auth::acl::entry_privileges{0x1, 0}));
    EXPECT_EQ(list.entries().at(2), (auth::acl::entry_privileges{0x2, 0x4}));
}

TEST(acl_codec, sets_of_all_ones_change_nothing)
{
    auth::acl list;
    list.add_specific(4, 0x2);
    // User 4 with both sets all ones, user 5 with only its parent set.
    const bytes wire = concat({{0x02, 0x04},
                               repeat(0xFF, 9),
                               {0x01},
                               repeat(0xFF, 9),
                               {0x01},
                               {0x05},
                               repeat(0xFF, 9),
                               {0x01},
                               {0x08}});
    ASSERT_FALSE(decode_from(wire, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entries().at(4), (auth::acl::entry_privileges{0x2, 0}));
    EXPECT_EQ(list.entries().at(5), (auth::acl::entry_privileges{0, 0x8}));
}

TEST(acl_codec, a_count_of_zero_leaves_the_list)
{
    auth::acl list;
    list.add_specific(9, 0x4);
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(bytes{0x00, 0x55}, list, &consumed));
    EXPECT_EQ(consumed, 1u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entries().at(9), (auth::acl::entry_privileges{0x4, 0}));
}

TEST(acl_codec, the_fifth_byte_of_a_user_gives_its_low_four_bits)
{
    auth::acl list;
    ASSERT_FALSE(decode_from(bytes{0x01, 0x81, 0x80, 0x80, 0x80, 0x1F, 0x02, 0x00}, list));
    EXPECT_EQ(list.entries().begin()->first, 0xF0000001u);
    EXPECT_EQ(decode_from(bytes{0x01, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 0x02, 0x00}, list),
              serialization::error::truncated_input);
}

// A count far beyond what the bytes left could hold must not size anything
// by it: decoding reads what is there, then fails where the bytes end, with
// the entries read so far merged.
TEST(acl_codec, a_damaged_count_reserves_only_what_the_bytes_hold)
{
    const bytes wire = concat({varint(std::uint64_t{1} << 60), {0x02, 0x04, 0x00}});
    auth::acl list;
    EXPECT_EQ(decode_from(wire, list), serialization::error::truncated_input);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entries().at(2), (auth::acl::entry_privileges{0x4, 0}));
    // The largest count there is, with nothing behind it.
    auth::acl empty;
    EXPECT_EQ(decode_from(concat({repeat(0xFF, 9), {0x01}}), empty), serialization::error::truncated_input);
    EXPECT_TRUE(empty.empty());
}

TEST(acl_codec, encodes_count_then_users_in_order)
{
    auth::acl list;
    list.add_specific(300, 0x2);
    list.add_parent(300, 0x1000);
    list.add_specific(1, 0x80);
    const bytes expected = {0x02, 0x01, 0x80, 0x01, 0x00, 0xAC, 0x02, 0x02, 0x80, 0x20};
    EXPECT_EQ(encoded(list), expected);
    EXPECT_EQ(encoded(auth::acl{}), bytes{0x00});
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
