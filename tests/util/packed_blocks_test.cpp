#include "util/packed_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace yvo::util {
namespace YVO_FILE_ID {

std::string text_of(slice bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// Blocks longer than the first grow the buffer past the room it took for
// them: each block still reads back whole, in order, from the one buffer.
TEST(packed_blocks, blocks_read_back_from_the_one_shared_buffer)
{
    const std::vector<std::string> texts{"ab", "", "cdefgh", "ijklmnopqrstuvwxyz", "0"};
    packed_blocks blocks{3};
    for (const auto & text : texts) {
        std::uint8_t * room = blocks.append(text.size());
        if (!text.empty()) std::memcpy(room, text.data(), text.size());
    }
    ASSERT_EQ(blocks.size(), texts.size());
    const shared_buffer owner = blocks.share();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(text_of(*owner), "abcdefghijklmnopqrstuvwxyz0");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(text_of(blocks.block(i)), texts[i]);
        EXPECT_TRUE(owner->contains(blocks.block(i)));
    }
}

TEST(packed_blocks, no_block_shares_an_empty_buffer)
{
    packed_blocks blocks{0};
    const shared_buffer owner = blocks.share();
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(owner->empty());
    EXPECT_EQ(blocks.size(), 0u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::util
