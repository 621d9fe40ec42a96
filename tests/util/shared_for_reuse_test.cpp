#include "util/shared_for_reuse.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::util::held_alone;
using yvo::util::lend_for_reuse;

TEST(shared_for_reuse, the_owner_holds_a_block_alone_once_every_lent_pointer_went)
{
    const auto kept = std::make_shared<std::vector<int>>(4, 0);
    EXPECT_TRUE(held_alone(kept));
    auto lent = lend_for_reuse(kept);
    auto second = lent;
    EXPECT_EQ(lent.get(), kept.get()) << "the same block";
    EXPECT_FALSE(held_alone(kept));
    lent.reset();
    EXPECT_FALSE(held_alone(kept)) << "one lent pointer is left";
    second.reset();
    EXPECT_TRUE(held_alone(kept));
}

// Another thread writes the block it was lent and lets go; the owner then
// writes it again. The sanitizer's tree reports a race here unless the
// release of the lent pointer and the owner's check tell it of the edge.
TEST(shared_for_reuse, what_a_holder_did_on_its_thread_happens_before_the_owner_writes_again)
{
    const auto kept = std::make_shared<std::vector<int>>(64, 0);
    for (int round = 1; round <= 200; ++round) {
        std::thread holder{[lent = lend_for_reuse(kept), round]() mutable {
            for (int & value : *lent)
                value += round;
            lent.reset();
        }};
        // Polled as the owners poll; the join comes after the owner's
        // writes, so that its own edge hides no missing one.
        while (!held_alone(kept))
            std::this_thread::yield();
        for (int & value : *kept)
            value -= round;
        holder.join();
    }
    for (const int value : *kept)
        EXPECT_EQ(value, 0);
}

} // namespace YVO_FILE_ID
