#include "serialization/buffer_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

TEST(buffer_codec, owned_copy_of_the_bytes)
{
    const bytes wire{0x02, 'h', 'i'};
    auto view = view_of(wire);
    yvo::buffer target;
    ASSERT_FALSE(codec<yvo::buffer>::decode(view, target));
    ASSERT_EQ(target.size(), 2u);
    EXPECT_NE(target.data(), wire.data() + 1);
    EXPECT_EQ(target.data()[1], 'i');
    EXPECT_EQ(encoded(target), wire);
}

TEST(smart_ptr_codec, presence_byte)
{
    using pointer = std::shared_ptr<const yvo::buffer>;
    pointer target = std::make_shared<yvo::buffer>(3);

    bytes wire{0x80};
    auto view = view_of(wire);
    ASSERT_FALSE(codec<pointer>::decode(view, target));
    EXPECT_EQ(target, nullptr);

    wire = {0x04, 0x00};
    view = view_of(wire);
    ASSERT_FALSE(codec<pointer>::decode(view, target));
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->empty());

    wire = {0x05, 0x00};
    view = view_of(wire);
    EXPECT_EQ(codec<pointer>::decode(view, target), error::unexpected_byte);
    EXPECT_EQ(view.size(), 1u);

    EXPECT_EQ(encoded(pointer{}), (bytes{0x80}));
    EXPECT_EQ(encoded(pointer{std::make_shared<yvo::buffer>(std::span<const std::uint8_t>{wire})}),
              (bytes{0x04, 0x02, 0x05, 0x00}));
}

TEST(duration_codecs, signed_patterns)
{
    EXPECT_EQ(encoded(std::chrono::milliseconds{-1}), concat({repeat(0xFF, 9), {0x01}}));
    const yvo::time::duration d{1, 2, 3, 4, 5};
    const auto wire = encoded(d);
    EXPECT_EQ(wire, (bytes{1, 2, 3, 4, 5}));
    yvo::time::duration decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<yvo::time::duration>::decode(view, decoded));
    EXPECT_EQ(decoded, d);

    const bytes cut{0x80};
    view = view_of(cut);
    std::chrono::milliseconds ms{7};
    EXPECT_EQ(codec<std::chrono::milliseconds>::decode(view, ms), error::truncated_input);
    EXPECT_EQ(ms.count(), 7);
}

TEST(payload_header, number_then_version)
{
    EXPECT_EQ(encoded(protocol::payload_header{193, 0}), (bytes{0xC1, 0x00, 0x00}));
    EXPECT_EQ(encoded(protocol::payload_header{115, 1}), (bytes{0x73, 0x00, 0x01}));
    static_assert(protocol::payload_kind("ts::get_range") == 2);
    static_assert(protocol::payload_kind("common::set_transaction_state") == 5);
    static_assert(protocol::payload_kind("ts::batch_push_truncate") == 1);
    static_assert(protocol::payload_kind("direct::get") == 6);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
