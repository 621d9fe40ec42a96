#include "serialization/chord/runs_once.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;

chord::chord_carrier_request carrying(const bytes & payload)
{
    chord::chord_carrier_request request;
    request.payload = {0, payload.data(), payload.size()};
    return request;
}

// The message number is read from the payload's first two bytes, low byte
// first, as every message starts.
TEST(runs_once, changes_whose_effect_or_answer_a_second_run_alters_run_once)
{
    // Adds, read-and-change steps, swaps, pushes, a table's rows updated,
    // puts and removals, tag roots and links; a table's creation (an
    // aggregated table's bucket too) and its columns added, dropped and
    // renamed; users made, dropped and changed.
    const std::uint16_t once[] = {72,  62,  67,  175, 32,  162, 4,   34, 164, 36,  166,
                                  144, 145, 146, 138, 30,  60,  65,  70, 160, 173, 177,
                                  176, 12,  13,  110, 118, 148, 140, 47, 150, 91,  186};
    for (const std::uint16_t number : once)
        EXPECT_TRUE(protocol::runs_once(number)) << number;
    // Updates, merges at an offset, reads and list reads leave the same
    // entries, and answer the same, however often they run.
    const std::uint16_t repeatable[] = {0, 1, 2, 17, 31, 33, 71, 90, 101, 163, 174};
    for (const std::uint16_t number : repeatable)
        EXPECT_FALSE(protocol::runs_once(number)) << number;
}

TEST(runs_once, a_message_runs_once_when_any_request_it_carries_does)
{
    const bytes add{0x48, 0x00, 0x00};
    const bytes direct_add{0xAF, 0x00, 0x00};
    const bytes update{0x47, 0x00, 0x00};
    const bytes cut_short{0x48};
    EXPECT_TRUE(chord::runs_once(chord::chord_message{carrying(add)}));
    EXPECT_TRUE(chord::runs_once(chord::chord_message{carrying(direct_add)}));
    EXPECT_FALSE(chord::runs_once(chord::chord_message{carrying(update)}));
    EXPECT_FALSE(chord::runs_once(chord::chord_message{carrying(cut_short)}));
    EXPECT_FALSE(chord::runs_once(chord::chord_message{chord::chord_carrier_request{}}));
    EXPECT_TRUE(chord::runs_once(chord::chord_message{std::vector{carrying(update), carrying(add)}}));
    EXPECT_FALSE(chord::runs_once(chord::chord_message{std::vector{carrying(update), carrying(update)}}));
    EXPECT_FALSE(chord::runs_once(chord::chord_message{chord::chord_request_ping{}}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
