#include "serialization/detail/static_int_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace yvo::serialization::detail {
namespace YVO_FILE_ID {

TEST(static_int_codec, reads_little_endian_and_advances)
{
    const std::array<std::uint8_t, 9> bytes{1, 0, 0, 0, 0, 0, 0, 0, 0xAA};
    slice input{bytes.data(), bytes.size()};
    std::uint64_t value = 0;
    EXPECT_FALSE(static_int_codec<std::uint64_t>::decode(input, value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(input.size(), 1u);
}

TEST(static_int_codec, short_input_consumes_nothing)
{
    const std::array<std::uint8_t, 7> bytes{1, 2, 3, 4, 5, 6, 7};
    slice input{bytes.data(), bytes.size()};
    std::uint64_t value = 99;
    EXPECT_EQ(static_int_codec<std::uint64_t>::decode(input, value), error::truncated_input);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(input.size(), 7u);
}

TEST(static_int_codec, every_width)
{
    const std::array<std::uint8_t, 8> bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    slice input{bytes.data(), bytes.size()};
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::int64_t s64 = 0;
    EXPECT_FALSE(static_int_codec<std::uint8_t>::decode(input, u8));
    EXPECT_EQ(u8, 0xFE);
    EXPECT_FALSE(static_int_codec<std::uint16_t>::decode(input, u16));
    EXPECT_EQ(u16, 0xFFFF);
    EXPECT_EQ(static_int_codec<std::int64_t>::decode(input, s64), error::truncated_input);

    slice whole{bytes.data(), bytes.size()};
    EXPECT_FALSE(static_int_codec<std::int64_t>::decode(whole, s64));
    EXPECT_EQ(s64, -2);
    EXPECT_TRUE(whole.empty());

    slice empty;
    EXPECT_EQ(static_int_codec<std::uint8_t>::decode(empty, u8), error::truncated_input);
}

} // namespace YVO_FILE_ID
} // namespace yvo::serialization::detail
