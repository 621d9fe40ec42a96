#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/payload_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace yvo::protocol::common {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;

template <typename Message> bytes payload_of(const Message & message, std::uint64_t * kind = nullptr)
{
    const auto [error, payload, owner] = serialize_as_payload(message);
    EXPECT_FALSE(error);
    if (kind != nullptr) *kind = payload.kind;
    return bytes(payload.data, payload.data + payload.size);
}

TEST(acl_messages, list_read)
{
    std::uint64_t kind = 0;
    EXPECT_EQ(payload_of(get_acl{{}, {"ab", 3}}, &kind), (bytes{0x11, 0x00, 0x00, 0x03, 'a', 'b', 0x00}));
    EXPECT_EQ(kind, 6u);
    EXPECT_EQ(payload_of(get_acl{{}, {}}), (bytes{0x11, 0x00, 0x00, 0x00}));
}

TEST(acl_messages, changes_send_the_set_to_remove_before_the_set_to_add)
{
    std::uint64_t kind = 0;
    const set_acl grant{{}, {"e", 2}, {"bob", 3}, 0, 0x4, 0x82};
    EXPECT_EQ(payload_of(grant, &kind),
              (bytes{0x10, 0x00, 0x00, 0x02, 'e', 0x00, 0x03, 'b', 'o', 'b', 0x00, 0x04, 0x82, 0x01}));
    EXPECT_EQ(kind, 5u);
    const set_inherited_acl inherited{{}, {}, {"u", 1}, 300, 0x1, 0};
    EXPECT_EQ(payload_of(inherited, &kind),
              (bytes{0x64, 0x00, 0x00, 0x00, 0x01, 'u', 0xAC, 0x02, 0x01, 0x00}));
    EXPECT_EQ(kind, 5u);
}

TEST(acl_messages, copies_send_the_list_to_withdraw_first)
{
    copy_inherited_acls copy{{"e", 2}, {}, {}};
    copy.to_withdraw.add_specific(7, 0x2);
    copy.to_hand_down.add_parent(1, 0x1000);
    std::uint64_t kind = 0;
    EXPECT_EQ(payload_of(copy, &kind), (bytes{0x65, 0x00, 0x00, 0x02, 'e', 0x00, 0x01, 0x07, 0x02, 0x00, 0x01,
                                              0x01, 0x00, 0x80, 0x20}));
    EXPECT_EQ(kind, 5u);
    EXPECT_EQ(payload_of(copy_inherited_acls{{}, {}, {}}), (bytes{0x65, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// The privileges to take away are a plain union: DENIED travels beside
// SELECT, and a node that reads the list back keeps both, where a list that
// grants keeps DENIED alone.
TEST(acl_messages, a_list_to_withdraw_keeps_denied_beside_the_others)
{
    auth::acl denies;
    auth::acl selects;
    denies.add_specific(7, 0x1);
    selects.add_specific(7, 0x2);
    copy_inherited_acls copy{{"e", 2}, {}, {}};
    copy.to_withdraw.add(denies);
    copy.to_withdraw.add(selects);
    const bytes written = payload_of(copy);
    EXPECT_EQ(written, (bytes{0x65, 0x00, 0x00, 0x02, 'e', 0x00, 0x01, 0x07, 0x03, 0x00, 0x00}));

    serialization::read_view input{written.data(), written.size()};
    payload_header header;
    ASSERT_FALSE(serialization::decode(input, header));
    copy_inherited_acls read;
    ASSERT_FALSE(serialization::decode(input, read));
    EXPECT_EQ(read.to_withdraw.entries().at(7), (auth::acl::entry_privileges{0x3, 0}));
    // The same bytes read as a list that grants.
    serialization::read_view list_bytes{written.data() + 6, 4};
    auth::acl granted;
    ASSERT_FALSE(serialization::decode(list_bytes, granted));
    EXPECT_EQ(granted.entries().at(7), (auth::acl::entry_privileges{0x1, 0}));
}

// Every entry at its widest (a 5-byte user and two 10-byte sets) still fits
// the room the message asks for, however many there are.
TEST(acl_messages, long_lists_are_written_whole)
{
    copy_inherited_acls copy{{"e", 2}, {}, {}};
    for (auth::uid_t user = 0; user < 2000; ++user) {
        copy.to_withdraw.add_specific(0xFFFFFFFF - user, 0xFFFFE);
        copy.to_hand_down.add_parent(0xFFFFFFFF - user, 0xFFFFE);
    }
    const bytes written = payload_of(copy);
    // Header 3, alias 3, two counts of 2 bytes, 2 x 2000 entries of 5 + 3 + 1
    // bytes (the other set is 0).
    EXPECT_EQ(written.size(), 3u + 3u + 4u + 2u * 2000u * 9u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::protocol::common
