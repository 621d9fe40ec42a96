#include "serialization/byte_string_codec.hpp"
#include "serialization/id_codec.hpp"
#include "serialization/short_text_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/uuid_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

TEST(fixed_width, little_endian_both_ways)
{
    EXPECT_EQ(encoded(std::uint16_t{0x1234}), (bytes{0x34, 0x12}));
    EXPECT_EQ(encoded(std::int64_t{-2}), concat({{0xFE}, repeat(0xFF, 7)}));
    EXPECT_EQ(encoded(1.0), (bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    const bytes seven = repeat(0x11, 7);
    auto view = view_of(seven);
    double d = 4.5;
    EXPECT_EQ(codec<double>::decode(view, d), error::truncated_input);
    EXPECT_EQ(d, 4.5);
    EXPECT_EQ(view.size(), 7u);
}

TEST(id_codec, thirty_two_bytes_as_they_lie)
{
    const yvo::id value{0x0807060504030201, 0, 0, 0xFF00000000000000};
    const auto wire = encoded(value);
    ASSERT_EQ(wire.size(), 32u);
    EXPECT_EQ(wire[0], 0x01);
    EXPECT_EQ(wire[7], 0x08);
    EXPECT_EQ(wire[31], 0xFF);

    yvo::id decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<yvo::id>::decode(view, decoded));
    EXPECT_EQ(decoded, value);

    const bytes short_wire(31, 0xAA);
    view = view_of(short_wire);
    EXPECT_EQ(codec<yvo::id>::decode(view, decoded), error::truncated_input);
    EXPECT_EQ(view.size(), 31u);
    EXPECT_EQ(decoded, value);
}

TEST(timespec_codec, negative_seconds_take_ten_bytes)
{
    EXPECT_EQ(encoded(yvo::timespec{-1, 0}), concat({repeat(0xFF, 9), {0x01, 0x00}}));

    // The seconds stay stored when the nanoseconds are cut off.
    const bytes wire{0x05, 0x80};
    auto view = view_of(wire);
    yvo::timespec t{9, 9};
    EXPECT_EQ(codec<yvo::timespec>::decode(view, t), error::truncated_input);
    EXPECT_EQ(t.tv_sec, 5);
    EXPECT_EQ(view.size(), 1u);
}

TEST(uuid_codec, fields_in_order)
{
    const yvo::uuid stamp{{1, 2}, {}, 3};
    const auto wire = encoded(stamp);
    EXPECT_EQ(wire, concat({{0x01, 0x02}, repeat(0, 32), {0x03}}));

    yvo::uuid decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<yvo::uuid>::decode(view, decoded));
    EXPECT_EQ(decoded, stamp);

    EXPECT_EQ(encoded(yvo::uuid{{-1, -1}, {~0ull, ~0ull, ~0ull, ~0ull}, 0xFFFFFFFF}).size(),
              serialization::uuid_max_wire_size);
}

TEST(byte_string, view_into_the_received_bytes)
{
    const bytes wire{0x03, 'a', 'b', 'c'};
    auto view = view_of(wire);
    boost::asio::const_buffer bytes_view;
    ASSERT_FALSE(codec<boost::asio::const_buffer>::decode(view, bytes_view));
    EXPECT_EQ(bytes_view.data(), wire.data() + 1);
    EXPECT_EQ(bytes_view.size(), 3u);
    EXPECT_TRUE(view.empty());
}

TEST(byte_string, length_beyond_the_input_fails_past_the_length)
{
    const bytes wire{0x04, 'a', 'b', 'c'};
    auto view = view_of(wire);
    std::string text = "kept";
    EXPECT_EQ(codec<std::string>::decode(view, text), error::truncated_input);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(view.size(), 3u);
}

TEST(byte_string, huge_length_does_not_wrap)
{
    const auto wire = concat({repeat(0xFF, 9), {0x01}, {'x'}});
    auto view = view_of(wire);
    boost::asio::const_buffer bytes_view;
    EXPECT_EQ(codec<boost::asio::const_buffer>::decode(view, bytes_view), error::truncated_input);
}

TEST(short_text, sixteen_bit_length_then_bytes)
{
    EXPECT_EQ(encode_with<serialization::copy_string_codec>(std::string_view{"kv"}),
              (bytes{0x02, 0x00, 'k', 'v'}));

    const std::string long_text(70000, 'z');
    const auto wire = encode_with<serialization::copy_string_codec>(std::string_view{long_text});
    ASSERT_EQ(wire.size(), 2u + 65535u);
    EXPECT_EQ(wire[0], 0xFF);
    EXPECT_EQ(wire[1], 0xFF);
}

TEST(short_text, decoding_rules)
{
    std::string text;
    bytes wire{0x05, 0x00, 'a', 'b', 'c', 'd'};
    auto view = view_of(wire);
    EXPECT_EQ(serialization::copy_string_codec::decode(view, text), error::truncated_input);

    wire = {0x01};
    view = view_of(wire);
    EXPECT_EQ(serialization::copy_string_codec::decode(view, text), error::truncated_input);

    wire = {0x00, 0x00};
    view = view_of(wire);
    ASSERT_FALSE(serialization::copy_string_codec::decode(view, text));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(view.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
