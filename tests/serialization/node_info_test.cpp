#include "serialization/chord/node_info_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

chord::node_info node_at(const char * address, std::uint16_t port)
{
    return {yvo::id{}, chord::endpoint{boost::asio::ip::make_address(address), port}};
}

TEST(node_info_codec, ipv4_and_ipv6_wire_forms)
{
    EXPECT_EQ(encoded(node_at("127.0.0.1", 8080)),
              concat({repeat(0, 32), {0x80, 0x01, 0x00, 0x00, 0x7F, 0x90, 0x1F}}));
    EXPECT_EQ(encoded(node_at("::1", 8080)),
              concat({repeat(0, 32), {0x04}, repeat(0, 15), {0x01, 0x90, 0x1F}}));
    EXPECT_EQ(encoded(chord::node_info{}), concat({repeat(0, 32), {0x80}, repeat(0, 6)}));
}

TEST(node_info_codec, round_trips)
{
    for (const auto & node : {node_at("10.1.2.3", 5000), node_at("fe80::1:2", 24103)}) {
        chord::node_info sample = node;
        sample.reference = yvo::id{1, 2, 3, 4};
        const auto wire = encoded(sample);
        chord::node_info decoded;
        auto view = view_of(wire);
        ASSERT_FALSE(codec<chord::node_info>::decode(view, decoded));
        EXPECT_EQ(decoded, sample);
        EXPECT_TRUE(view.empty());
    }
    const auto wire = concat({repeat(0, 32), {0x80, 0x03, 0x02, 0x01, 0x0A, 0x88, 0x13}});
    chord::node_info decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<chord::node_info>::decode(view, decoded));
    EXPECT_EQ(decoded.endpoint, node_at("10.1.2.3", 5000).endpoint);
}

TEST(node_info_codec, damaged_input)
{
    struct damaged
    {
        bytes wire;
        error expected;
    };
    for (const auto & [wire, expected] : {
             damaged{concat({repeat(0, 32), {0x02}}), error::unexpected_byte},
             damaged{concat({repeat(0, 32), {0x05, 1, 2, 3, 4, 5, 6}}), error::unexpected_byte},
             damaged{repeat(0, 32), error::truncated_input},
             damaged{repeat(0, 31), error::truncated_input},
             damaged{concat({repeat(0, 32), {0x80, 1, 2, 3}}), error::truncated_input},
             damaged{concat({repeat(0, 32), {0x04}, repeat(1, 15)}), error::truncated_input},
             damaged{concat({repeat(0, 32), {0x80, 1, 2, 3, 4, 5}}), error::truncated_input},
         }) {
        const auto original = node_at("1.2.3.4", 9);
        chord::node_info node = original;
        auto view = view_of(wire);
        EXPECT_EQ(codec<chord::node_info>::decode(view, node), expected);
        EXPECT_EQ(node.endpoint, original.endpoint);
    }
}

TEST(node_info, validity_of_arcs)
{
    const auto a = chord::node_info{{1}, node_at("10.0.0.1", 1).endpoint};
    const auto b = chord::node_info{{2}, node_at("10.0.0.2", 1).endpoint};
    const auto c = chord::node_info{{3}, node_at("10.0.0.3", 1).endpoint};
    EXPECT_TRUE((chord::arc{a, a, a}.valid()));
    EXPECT_TRUE((chord::arc{a, b, c}.valid()));
    EXPECT_TRUE((chord::arc{a, b, a}.valid()));
    EXPECT_FALSE((chord::arc{a, b, b}.valid()));
    EXPECT_FALSE((chord::arc{b, b, a}.valid()));
    EXPECT_FALSE((chord::arc{a, b, chord::node_info{{3}, {}}}.valid()));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
