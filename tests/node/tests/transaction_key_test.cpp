#include "node/stores/entry_store.hpp"

#include "records/entries/id.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace YVO_FILE_ID {

// A transaction's key is its time, its identity as the entries write it and
// its discriminator, each apart by a dot: the stores file their open and
// decided transactions under it, and a key written in any other form finds
// none of them.
TEST(transaction_key, writes_the_time_the_identity_and_the_discriminator)
{
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    const yvo::uuid cases[] = {
        {},
        {{1'704'067'200, 999'999'999}, {1, 2, 3, 4}, 7},
        {{-5, 1}, {most, 0, most, 0x0f0f}, std::numeric_limits<std::uint32_t>::max()},
        {{std::numeric_limits<std::int64_t>::max(), 0}, {0, 0, 0, 0xabcdef}, 0},
    };
    for (const auto & uuid : cases) {
        const std::string expected = fmt::format("{}.{}.{}.{}", uuid.time.tv_sec, uuid.time.tv_nsec,
                                                 yvo::to_string(uuid.id), uuid.discriminator);
        EXPECT_EQ(yvo::test_node::transaction_key(uuid), expected);
    }
    EXPECT_EQ(yvo::test_node::transaction_key({{12, 34}, {0xa, 0xb, 0xc, 0xd}, 5}), "12.34.d-c-b-a.5");
}

} // namespace YVO_FILE_ID
