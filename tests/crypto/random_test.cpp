#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace yvo::crypto {
namespace YVO_FILE_ID {

bool all_hex(const std::string & text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(random_bytes, fills_the_buffer_or_refuses_the_request)
{
    std::array<std::uint8_t, 64> first{};
    std::array<std::uint8_t, 64> second{};
    ASSERT_FALSE(random_bytes(first.data(), first.size()));
    ASSERT_FALSE(random_bytes(second.data(), second.size()));
    EXPECT_NE(first, second);

    EXPECT_EQ(random_bytes(first.data(), 0), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(random_bytes(nullptr, 8), std::make_error_code(std::errc::invalid_argument));
    // One read cannot give 2^32 bytes or more.
    EXPECT_TRUE(random_bytes(first.data(), std::uint64_t{1} << 32));
}

TEST(random_string, lowercase_hex_of_the_asked_length)
{
    for (const std::uint64_t length : {0u, 1u, 2u, 16u, 33u}) {
        const std::string text = random_string(length);
        EXPECT_EQ(text.size(), length);
        EXPECT_TRUE(all_hex(text)) << text;
    }
    EXPECT_NE(random_string(16), random_string(16));
    EXPECT_THROW(random_string(std::uint64_t{1} << 63), std::length_error);
}

} // namespace YVO_FILE_ID
} // namespace yvo::crypto
