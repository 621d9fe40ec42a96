#include "client/entries/strings.hpp"
#include "client/entries/timestamps_doubles.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

constexpr yvo::timespec never{0, 0};

std::string golden(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

// The payload of the last carried request holding message `number`.
std::string last_payload(const cluster & nodes, std::uint16_t number)
{
    std::string out;
    for (const auto & entry : nodes.requests())
        if (entry.message == number) out = entry.payload;
    return out;
}

std::uint16_t last_carrier(const cluster & nodes, std::uint16_t number)
{
    std::uint16_t out = 0xFFFF;
    for (const auto & entry : nodes.requests())
        if (entry.message == number) out = entry.carrier_type;
    return out;
}

const alias<const char *> ab{compute_alias_id("ab"), "ab"};

TEST(string_entries_end_to_end, write_read_and_swap_on_three_nodes)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    ASSERT_EQ(string_put(*client, ab, {"xyz", 3}, never).code, yvo_e_ok);
    EXPECT_EQ(last_payload(nodes, 160),
              golden({0xA0, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x03, 0x78, 0x79, 0x7A, 0x00, 0x00}));
    EXPECT_EQ(last_carrier(nodes, 160) & 0x10, 0x10);
    EXPECT_EQ(string_put(*client, ab, {"xyz", 3}, never).code, yvo_e_alias_already_exists);

    char buffer[8] = {};
    std::size_t capacity = 2;
    EXPECT_EQ(string_get_noalloc(*client, ab, buffer, &capacity, 0, 0), yvo_e_buffer_too_small);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(string_get_noalloc(*client, ab, buffer, &capacity, 0, 0), yvo_e_ok);
    EXPECT_EQ(std::string(buffer, capacity), "xyz");
    EXPECT_EQ(last_payload(nodes, 1), golden({0x01, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x00, 0x00, 0x0C}));
    EXPECT_EQ(string_get_noalloc(*client, ab, buffer, nullptr, 0, 0), yvo_e_invalid_argument);

    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(string_get_and_update(*client, ab, {"xyz", 3}, never, {content, size}), yvo_e_ok);
    EXPECT_EQ(last_payload(nodes, 162),
              golden({0xA2, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x03, 0x78, 0x79, 0x7A, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "xyz");
    client->objects().release(content);

    // A refused swap hands out the current content with the node's status.
    EXPECT_EQ(string_compare_and_swap(*client, ab, {"n", 1}, {"q", 1}, never, {content, size}),
              yvo_e_unmatched_content);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "xyz");
    client->objects().release(content);
    EXPECT_EQ(last_payload(nodes, 164),
              golden({0xA4, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x01, 'n', 0x01, 'q', 0x00, 0x00}));
    EXPECT_EQ(string_compare_and_swap(*client, ab, {"n", 1}, {"xyz", 3}, never, {content, size}), yvo_e_ok);

    // Updates: made, then replaced; an empty content is a zero length.
    const alias<const char *> other{compute_alias_id("o"), "o"};
    EXPECT_EQ(string_update(*client, other, {}, never), yvo_e_ok_created);
    EXPECT_EQ(last_payload(nodes, 161), golden({0xA1, 0x00, 0x00, 0x02, 'o', 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(string_update(*client, other, {"v", 1}, never), yvo_e_ok);
    EXPECT_EQ(string_merge(*client, other, {"w", 1}, 1, false, never), yvo_e_ok);
    EXPECT_EQ(last_payload(nodes, 163),
              golden({0xA3, 0x00, 0x00, 0x02, 'o', 0x00, 0x01, 'w', 0x01, 0x04, 0x00, 0x00}));
    ASSERT_EQ(string_get(*client, other, 0, 0, {content, size}), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "vw");
    client->objects().release(content);

    // A string is not a blob, nor a blob a string.
    ASSERT_EQ(blob_put(*client, {compute_alias_id("b"), "b"}, {"x", 1}, never).code, yvo_e_ok);
    EXPECT_EQ(string_get(*client, {compute_alias_id("b"), "b"}, 0, 0, {content, size}),
              yvo_e_incompatible_type);
}

TEST(timestamp_entries_end_to_end, put_get_update_add)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    ASSERT_EQ(timestamp_put(*client, ab, {1, 2}, never).code, yvo_e_ok);
    EXPECT_EQ(last_payload(nodes, 65),
              golden({0x41, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x01, 0x02, 0x00, 0x00}));
    yvo::timespec value{};
    ASSERT_EQ(timestamp_get(*client, ab, value), yvo_e_ok);
    EXPECT_EQ(value.tv_sec, 1);
    EXPECT_EQ(value.tv_nsec, 2);
    EXPECT_EQ(last_payload(nodes, 1), golden({0x01, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x00, 0x00, 0x0B}));

    yvo::timespec sum{};
    ASSERT_EQ(timestamp_add(*client, ab, {1, 2}, &sum), yvo_e_ok);
    EXPECT_EQ(sum.tv_sec, 2);
    EXPECT_EQ(sum.tv_nsec, 4);
    EXPECT_EQ(last_payload(nodes, 67), golden({0x43, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x01, 0x02, 0x00,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(last_carrier(nodes, 67) & 0x4, 0);
    // Without a result the node is asked for no content.
    EXPECT_EQ(timestamp_add(*client, ab, {0, 1}, nullptr), yvo_e_ok);
    EXPECT_EQ(last_carrier(nodes, 67) & 0x4, 0x4);

    EXPECT_EQ(timestamp_update(*client, ab, {-1, 0}, {0, -1}), yvo_e_ok);
    EXPECT_EQ(last_payload(nodes, 66), golden({0x42, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    const alias<const char *> fresh{compute_alias_id("f"), "f"};
    EXPECT_EQ(timestamp_update(*client, fresh, {5, 0}, never), yvo_e_ok_created);
    EXPECT_EQ(timestamp_get(*client, {compute_alias_id("none"), "none"}, value), yvo_e_alias_not_found);
}

TEST(timestamp_entries_end_to_end, value_replies_that_do_not_decode_are_invalid)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    ASSERT_EQ(timestamp_put(*client, ab, {1, 2}, never).code, yvo_e_ok);
    yvo::timespec value{7, 7};
    const auto with_reply = [&](std::size_t limit, std::string extra) {
        nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).content_limit = limit;
            f.nodes.at(0).extra_content = std::move(extra);
        });
    };
    // The seconds alone; a lone continuation byte; nothing at all.
    with_reply(1, {});
    EXPECT_EQ(timestamp_get(*client, ab, value), yvo_e_invalid_reply);
    with_reply(0, "\x80");
    EXPECT_EQ(timestamp_get(*client, ab, value), yvo_e_invalid_reply);
    with_reply(0, {});
    EXPECT_EQ(timestamp_get(*client, ab, value), yvo_e_invalid_reply);
    EXPECT_EQ(value.tv_sec, 7);
    // Bytes after the nanoseconds are ignored.
    with_reply(2, "\x03");
    ASSERT_EQ(timestamp_get(*client, ab, value), yvo_e_ok);
    EXPECT_EQ(value.tv_sec, 1);
    EXPECT_EQ(value.tv_nsec, 2);
}

TEST(double_entries_end_to_end, put_get_update_add)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    ASSERT_EQ(double_put(*client, ab, 1.5, never).code, yvo_e_ok);
    EXPECT_EQ(last_payload(nodes, 60), golden({0x3C, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00}));
    double value = 0;
    ASSERT_EQ(double_get(*client, ab, value), yvo_e_ok);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(last_payload(nodes, 1), golden({0x01, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x00, 0x00, 0x0A}));

    double sum = 0;
    ASSERT_EQ(double_add(*client, ab, -0.5, &sum), yvo_e_ok);
    EXPECT_EQ(sum, 1.0);
    EXPECT_EQ(last_payload(nodes, 62),
              golden({0x3E, 0x00, 0x00, 0x03, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0xE0, 0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(double_add(*client, ab, 1.0, nullptr), yvo_e_ok);
    EXPECT_EQ(last_carrier(nodes, 62) & 0x4, 0x4);

    // NaN and negative zero pass unchanged both ways.
    EXPECT_EQ(double_update(*client, ab, -0.0, never), yvo_e_ok);
    ASSERT_EQ(double_get(*client, ab, value), yvo_e_ok);
    EXPECT_TRUE(std::signbit(value));
    EXPECT_EQ(
        double_update(*client, {compute_alias_id("n"), "n"}, std::numeric_limits<double>::quiet_NaN(), never),
        yvo_e_ok_created);
    ASSERT_EQ(double_get(*client, {compute_alias_id("n"), "n"}, value), yvo_e_ok);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(double_get(*client, {compute_alias_id("s"), "s"}, value), yvo_e_alias_not_found);
    ASSERT_EQ(string_put(*client, {compute_alias_id("s"), "s"}, {"x", 1}, never).code, yvo_e_ok);
    EXPECT_EQ(double_get(*client, {compute_alias_id("s"), "s"}, value), yvo_e_incompatible_type);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
