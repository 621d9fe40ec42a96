// Golden bytes of the administration messages: every payload below is
// written by hand from the messages' member tables (u16 message number, the
// format byte, then the members), never by the codec under test.

#include "serialization/protocol/control/admin_messages.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

namespace control = yvo::protocol::control;

template <typename Message>
void expect_admin_payload(const Message & message, std::uint64_t kind, const bytes & wire)
{
    const auto [error, payload, owner] = yvo::protocol::serialize_as_payload(message);
    ASSERT_FALSE(error);
    EXPECT_EQ(payload.kind, kind);
    EXPECT_EQ(bytes(payload.data, payload.data + payload.size), wire);
}

TEST(admin_messages, commands_without_members)
{
    expect_admin_payload(control::purge_all{}, 0, {0x14, 0x00, 0x00});
    expect_admin_payload(control::purge_cache{}, 0, {0x18, 0x00, 0x00});
    expect_admin_payload(control::compact_progress{}, 0, {0x28, 0x00, 0x01});
    expect_admin_payload(control::compact_abort{}, 0, {0x29, 0x00, 0x00});
    expect_admin_payload(control::sync_with_master{}, 2, {0x2A, 0x00, 0x00});
    expect_admin_payload(control::sync_with_master_progress{}, 2, {0x2B, 0x00, 0x01});
    expect_admin_payload(control::background_trim_progress{}, 0, {0x2C, 0x00, 0x01});
    expect_admin_payload(control::background_trim_abort{}, 0, {0x2D, 0x00, 0x00});
    expect_admin_payload(control::status{}, 2, {0x15, 0x00, 0x00});
}

TEST(admin_messages, numbers_and_switches)
{
    expect_admin_payload(control::trim_all{0}, 0, {0x16, 0x00, 0x01, 0x00});
    expect_admin_payload(control::trim_all{300}, 0, {0x16, 0x00, 0x01, 0xAC, 0x02});
    expect_admin_payload(control::trim_all{std::numeric_limits<std::uint64_t>::max()}, 0,
                         concat({{0x16, 0x00, 0x01}, repeat(0xFF, 9), {0x01}}));
    expect_admin_payload(control::range_updater{true}, 2, {0x19, 0x00, 0x00, 0x80});
    expect_admin_payload(control::range_updater{false}, 2, {0x19, 0x00, 0x00, 0x04});
    for (std::uint8_t option : {0, 1, 2})
        expect_admin_payload(control::persistence_option{option}, 2, {0x1B, 0x00, 0x00, option});
    expect_admin_payload(control::set_system_option{0, 1}, 0, {0x31, 0x00, 0x00, 0x00, 0x01});
    expect_admin_payload(control::set_system_option{0, 0}, 0, {0x31, 0x00, 0x00, 0x00, 0x00});
}

TEST(admin_messages, texts)
{
    expect_admin_payload(control::compact{0, "", ""}, 0, {0x1C, 0x00, 0x01, 0x00, 0x00, 0x00});
    expect_admin_payload(control::compact{2, "cf", ""}, 0, {0x1C, 0x00, 0x01, 0x02, 0x02, 0x63, 0x66, 0x00});
    expect_admin_payload(control::user_config{1, ""}, 0, {0x1D, 0x00, 0x00, 0x01, 0x00});
    expect_admin_payload(control::user_config{2, "abc"}, 0, {0x1D, 0x00, 0x00, 0x02, 0x03, 0x61, 0x62, 0x63});
    protocol::common::trim_entry trim;
    trim.name = boost::asio::buffer(std::string_view{"abc"});
    expect_admin_payload(trim, 1, {0xB8, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63});
    expect_admin_payload(protocol::common::trim_entry{}, 1, {0xB8, 0x00, 0x00, 0x00});
    // A text of 200 bytes carries its length as C8 01.
    expect_admin_payload(control::user_config{2, std::string(200, 'x')}, 0,
                         concat({{0x1D, 0x00, 0x00, 0x02, 0xC8, 0x01}, repeat('x', 200)}));
}

TEST(admin_messages, user_management)
{
    control::user_management drop;
    drop.action = 2;
    drop.user_names = {"abc"};
    expect_admin_payload(drop, 0,
                         {0x2F, 0x00, 0x00, 0x02, 0x01, 0x03, 0x61, 0x62, 0x63, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F,
                          0x04, 0x04, 0x00, 0x00});

    control::user_management alter;
    alter.action = 5;
    alter.user_names = {"a"};
    alter.disabled = true;
    alter.privileges = 1;
    expect_admin_payload(alter, 0,
                         {0x2F, 0x00, 0x00, 0x05, 0x01, 0x01, 0x61, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x80, 0x80,
                          0x04, 0x01, 0x00});
}

TEST(admin_messages, interrupt_partition)
{
    expect_admin_payload(control::interrupt_partition{-1, 300}, 2,
                         {0x1A, 0x00, 0x00, 0xFF, 0xFF, 0xAC, 0x02});
    expect_admin_payload(control::interrupt_partition{7, 0}, 2, {0x1A, 0x00, 0x00, 0x07, 0x00, 0x00});
    expect_admin_payload(control::interrupt_partition{0, std::numeric_limits<std::uint64_t>::max()}, 2,
                         concat({{0x1A, 0x00, 0x00, 0x00, 0x00}, repeat(0xFF, 9), {0x01}}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
