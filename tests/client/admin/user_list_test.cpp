// The user list nodes send for SHOW USERS, decoded from bytes written by
// hand.

#include "client/admin/user_list.hpp"

#include "errors/serialization_error.hpp"
#include "support/largest_allocation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using auth::json_user_public_info;

struct decoded
{
    boost::system::error_code error;
    std::vector<json_user_public_info> users;
    std::size_t left = 0;
};

decoded decode(std::initializer_list<std::uint8_t> bytes)
{
    const std::vector<std::uint8_t> held{bytes};
    serialization::read_view input{held.data(), held.size()};
    decoded out;
    out.error = client::decode_user_list(input, out.users);
    out.left = input.size();
    return out;
}

TEST(user_list, decodes_every_field_in_order)
{
    // Two users; trailing bytes are not read.
    const decoded list =
        decode({0x02,                                     // count
                0x0C, 0x03, 'a',  'b',  'c',  0x80, 0x04, // uid 12, "abc", super user, enabled
                0xFE, 0xFF, 0x01, 0x02, 'k',  '1',        // privileges 0x7FFE, key "k1"
                0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x04, // uid 0xFFFFFFFF, "", not super
                0x80, 0x00, 0x00,                         // disabled, no privilege, no key
                0xAA, 0xBB});
    ASSERT_FALSE(list.error) << list.error.message();
    ASSERT_EQ(list.users.size(), 2u);
    EXPECT_EQ(list.users[0], (json_user_public_info{12, "abc", true, false, auth::privilege::ALL, "k1"}));
    EXPECT_EQ(list.users[1], (json_user_public_info{0xFFFFFFFFu, "", false, true, auth::privilege{0}, ""}));
    EXPECT_EQ(list.left, 2u);

    const decoded empty = decode({0x00});
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.users.empty());
}

TEST(user_list, refuses_damaged_lists_with_the_serialization_errors)
{
    using serialization::error;
    struct refusal
    {
        const char * what;
        std::vector<std::uint8_t> bytes;
        error expected;
    };
    const std::vector<refusal> cases{
        {"11 users in 1 byte", {0x0B, 0x00}, error::truncated_input},
        {"flag byte 0x01", {0x01, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00}, error::unexpected_byte},
        {"uid in 6 bytes",
         {0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00},
         error::truncated_input},
        {"uid above 32 bits",
         {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x04, 0x04, 0x00, 0x00},
         error::inconsistent_result},
        {"name cut", {0x01, 0x00, 0x05, 'a', 'b'}, error::truncated_input},
        {"key missing", {0x01, 0x00, 0x00, 0x04, 0x04, 0x00}, error::truncated_input},
        {"no count", {}, error::truncated_input},
    };
    for (const refusal & c : cases) {
        std::vector<json_user_public_info> users;
        serialization::read_view input{c.bytes.data(), c.bytes.size()};
        EXPECT_EQ(client::decode_user_list(input, users), make_error_code(c.expected)) << c.what;
    }
    // A uid of five bytes within 32 bits decodes.
    EXPECT_FALSE(decode({0x01, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00, 0x04, 0x04, 0x00, 0x00}).error);
}

// A list announcing ten times more users than its 60 000 bytes hold (a user
// takes six bytes at least): the shortest users decode until the bytes run
// out, and room is kept only for what the bytes could hold.
TEST(user_list, a_count_beyond_its_bytes_keeps_room_only_for_what_they_hold)
{
    if (!yvo::test::heap_watch::available()) GTEST_SKIP() << "the allocation hook needs the sanitizer build";
    constexpr std::size_t users = 10'000;
    std::vector<std::uint8_t> held{0xA0, 0x8D, 0x06}; // 100 000
    for (std::size_t k = 0; k < users; ++k)
        held.insert(held.end(), {0x01, 0x00, 0x04, 0x04, 0x00, 0x00});
    serialization::read_view input{held.data(), held.size()};
    std::vector<json_user_public_info> decoded_users;
    yvo::test::heap_watch watch;
    EXPECT_EQ(client::decode_user_list(input, decoded_users),
              make_error_code(serialization::error::truncated_input));
    EXPECT_LE(watch.largest(), (held.size() / 6 + 1) * sizeof(json_user_public_info));
}

TEST(user_list, encodes_what_it_decodes)
{
    const std::vector<json_user_public_info> users{{7, "bob", false, true, auth::privilege{0x6}, "key"}};
    const std::string bytes = client::encode_user_list(users);
    EXPECT_EQ(bytes, (std::string{"\x01\x07\x03"
                                  "bob\x04\x80\x06\x03"
                                  "key",
                                  13}));
    serialization::read_view input{reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
    std::vector<json_user_public_info> back;
    ASSERT_FALSE(client::decode_user_list(input, back));
    EXPECT_EQ(back, users);
}

} // namespace YVO_FILE_ID
