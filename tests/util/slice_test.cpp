#include "util/slice.hpp"

#include <gtest/gtest.h>

namespace yvo {
namespace YVO_FILE_ID {

slice of(std::string_view text)
{
    return slice{text};
}

TEST(slice, equality_treats_no_storage_as_empty)
{
    EXPECT_EQ(slice{}, of(""));
    EXPECT_EQ(of("abc"), of("abc"));
    EXPECT_NE(of("abc"), of("abd"));
    EXPECT_NE(of("ab"), of("abc"));
}

// A record filled in halfway by a caller (one pointer set, the other not)
// must read as nothing, never as the distance to or from address zero.
TEST(slice, one_unset_end_holds_nothing)
{
    const std::uint8_t bytes[3] = {1, 2, 3};
    const slice cases[] = {slice{nullptr, bytes + 3},
                           slice{bytes, static_cast<const std::uint8_t *>(nullptr)},
                           slice{static_cast<const std::uint8_t *>(nullptr), std::size_t{5}}};
    for (const slice & s : cases) {
        EXPECT_EQ(s.size(), 0u);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.end(), s.begin());
        EXPECT_EQ(s, slice{});
        EXPECT_TRUE(s.as_string_view().empty());
    }
}

TEST(slice, ordering_is_unsigned_and_prefix_first)
{
    EXPECT_LT(of("ab"), of("abc"));
    EXPECT_LT(slice{}, of("a"));
    EXPECT_LT(of("\x7f"), of("\x80"));
    EXPECT_GT(of("b"), of("abc"));
    EXPECT_EQ(of("x") <=> of("x"), std::strong_ordering::equal);
}

TEST(slice, advance_drops_leading_bytes)
{
    slice bytes = of("hello");
    bytes.advance(2);
    EXPECT_EQ(bytes.as_string_view(), "llo");
    EXPECT_EQ(bytes.size(), 3u);
}

} // namespace YVO_FILE_ID
} // namespace yvo
