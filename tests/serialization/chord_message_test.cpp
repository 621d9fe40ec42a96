#include "serialization/chord/chord_message_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

TEST(chord_message_codec, content_less_alternatives)
{
    EXPECT_EQ(encoded(chord::chord_message{chord::chord_request_ping{}}), (bytes{0x00}));
    EXPECT_EQ(encoded(chord::chord_message{chord::config_directory_placeholder{}}), (bytes{0x0F}));
    EXPECT_EQ(encoded(chord::chord_message{std::vector<chord::chord_carrier_reply>{}}), (bytes{0x0B, 0x00}));
    EXPECT_EQ(encoded(chord::chord_message{chord::chord_request_node_stop{"bye"}}),
              (bytes{0x06, 0x03, 'b', 'y', 'e'}));
}

TEST(chord_message_codec, every_alternative_round_trips)
{
    chord::node_info node{{7, 0, 0, 1}, {boost::asio::ip::make_address("10.0.0.7"), 24103}};
    const std::vector<chord::chord_message> messages{
        chord::chord_request_timestamp{},
        chord::chord_request_predecessor_changed{node},
        chord::chord_request_get_successor_of{{1, 2, 3, 4}},
        chord::chord_request_new_range{{node, node, node}, {{5, 6}, {}, 7}},
        chord::chord_request_closest_preceding_finger{{9}},
        chord::chord_carrier_request{},
        std::vector<chord::chord_carrier_request>(2),
        chord::chord_carrier_reply{},
        yvo::uuid{{1, 1}, {2}, 3},
        chord::arc{node, node, node},
        node,
        protocol::result{},
    };
    for (const auto & message : messages) {
        const auto wire = encoded(message);
        chord::chord_message decoded;
        auto view = view_of(wire);
        ASSERT_FALSE(codec<chord::chord_message>::decode(view, decoded)) << message.index();
        EXPECT_EQ(decoded.index(), message.index());
        EXPECT_TRUE(view.empty());
        EXPECT_EQ(encoded(decoded), wire);

        std::size_t pieces = 0, scratch = 0;
        serialization::required(pieces, scratch, message);
        EXPECT_LE(wire.size(), scratch) << message.index();
    }
}

TEST(chord_message_codec, undefined_index_and_empty_input_leave_the_message)
{
    for (const bytes & wire : {bytes{17}, bytes{0xFF, 0x00}, bytes{}}) {
        chord::chord_message message{chord::chord_request_get_successor_of{{42}}};
        auto view = view_of(wire);
        const auto expected = wire.empty() ? error::truncated_input : error::inconsistent_result;
        EXPECT_EQ(codec<chord::chord_message>::decode(view, message), expected);
        ASSERT_EQ(message.index(), 4u);
        EXPECT_EQ(std::get<4>(message).id, yvo::id{42});
    }
}

// A list announcing 31 requests with 3 bytes left is refused before anything
// is allocated; so is one whose bytes could not hold the requests announced.
TEST(chord_message_codec, list_counts_beyond_the_input)
{
    for (const bytes & wire : {bytes{0x09, 31, 1, 2, 3}, concat({{0x09, 100}, repeat(0, 200)})}) {
        chord::chord_message message{std::vector<chord::chord_carrier_request>(1)};
        auto view = view_of(wire);
        EXPECT_EQ(codec<chord::chord_message>::decode(view, message), error::truncated_input);
        ASSERT_EQ(message.index(), 9u);
        EXPECT_TRUE(std::get<9>(message).empty());
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
