#include "serialization/variadic_uint_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

struct leb_case
{
    std::uint64_t value;
    bytes wire;
};

class leb128_round_trip : public ::testing::TestWithParam<leb_case>
{
};

TEST_P(leb128_round_trip, encodes_and_decodes)
{
    const auto & c = GetParam();
    EXPECT_EQ(encoded(c.value), c.wire);
    std::uint64_t decoded = 12345;
    auto view = view_of(c.wire);
    ASSERT_FALSE(codec<std::uint64_t>::decode(view, decoded));
    EXPECT_EQ(decoded, c.value);
    EXPECT_EQ(view.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(wire_forms, leb128_round_trip,
                         ::testing::Values(leb_case{0, {0x00}}, leb_case{127, {0x7F}},
                                           leb_case{128, {0x80, 0x01}}, leb_case{300, {0xAC, 0x02}},
                                           leb_case{16383, {0xFF, 0x7F}}, leb_case{16384, {0x80, 0x80, 0x01}},
                                           leb_case{std::numeric_limits<std::uint64_t>::max(),
                                                    concat({repeat(0xFF, 9), {0x01}})}));

TEST(leb128, non_minimal_zero_is_accepted)
{
    const bytes wire{0x80, 0x00, 0x55};
    auto view = view_of(wire);
    std::uint64_t value = 7;
    ASSERT_FALSE(codec<std::uint64_t>::decode(view, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(view.size(), 1u);
}

TEST(leb128, truncated_inputs_fail_and_consume_nothing)
{
    for (const bytes & wire : {bytes{}, bytes{0x80}, bytes{0xFF, 0xFF}, concat({repeat(0xFF, 9), {0x81}})}) {
        auto view = view_of(wire);
        std::uint64_t value = 0;
        EXPECT_EQ(codec<std::uint64_t>::decode(view, value), error::truncated_input);
        EXPECT_EQ(view.size(), wire.size());
    }
}

// 64 bits take at most ten bytes: an eleventh is never read, even when it
// would end the number.
TEST(leb128, eleven_bytes_are_refused_by_the_64_bit_reader)
{
    const bytes wire{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    auto view = view_of(wire);
    std::uint64_t value = 7;
    EXPECT_EQ(codec<std::uint64_t>::decode(view, value), error::truncated_input);
    EXPECT_EQ(view.size(), wire.size());
    EXPECT_EQ(value, 7u);
}

TEST(leb128, tenth_byte_contributes_only_its_lowest_bit)
{
    for (std::uint8_t last : {0x01, 0x7F}) {
        const auto wire = concat({repeat(0xFF, 9), {last}});
        auto view = view_of(wire);
        std::uint64_t value = 0;
        ASSERT_FALSE(codec<std::uint64_t>::decode(view, value));
        EXPECT_EQ(value, std::numeric_limits<std::uint64_t>::max());
    }
    const auto wire = concat({repeat(0x80, 9), {0x7E}});
    auto view = view_of(wire);
    std::uint64_t value = 1;
    ASSERT_FALSE(codec<std::uint64_t>::decode(view, value));
    EXPECT_EQ(value, 0u);
}

TEST(leb128, thirty_two_bit_form)
{
    std::uint32_t value = 0;
    bytes wire{0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    auto view = view_of(wire);
    ASSERT_FALSE(codec<std::uint32_t>::decode(view, value));
    EXPECT_EQ(value, 0xFFFFFFFFu);

    wire = {0x80, 0x80, 0x80, 0x80, 0x1F};
    view = view_of(wire);
    ASSERT_FALSE(codec<std::uint32_t>::decode(view, value));
    EXPECT_EQ(value, 0xF0000000u);

    for (std::uint8_t fifth : {0x80, 0x8F}) {
        wire = {0xFF, 0xFF, 0xFF, 0xFF, fifth, 0x00};
        view = view_of(wire);
        EXPECT_EQ(codec<std::uint32_t>::decode(view, value), error::truncated_input);
        EXPECT_EQ(view.size(), wire.size());
    }
    EXPECT_EQ(encoded(std::uint32_t{0xFFFFFFFF}), (bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
