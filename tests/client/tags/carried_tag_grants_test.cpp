#include "client/tags/carried_tag_grants.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace yvo::client::detail {
namespace YVO_FILE_ID {

constexpr std::uint64_t denied = 0x1;
constexpr std::uint64_t select = 0x2;
constexpr std::uint64_t insert = 0x4;

// What one user's inherited set loses and gets back when `removed` goes and
// the tags left hand down `carried`, with the set a node then holds, from
// the set it held (what every tag handed down, normalised: DENIED alone).
TEST(carried_tag_grants, one_users_set_keeps_what_the_tags_left_hand_down)
{
    const struct
    {
        const char * what;
        std::uint64_t held;
        std::uint64_t removed;
        std::uint64_t carried;
        kept_change change;
        std::uint64_t after;
    } cases[] = {
        {"no tag left", select | insert, select, 0, {select, 0}, insert},
        {"the same grant left", select, select, select, {0, 0}, select},
        {"another grant left", select | insert, select, insert, {select, 0}, insert},
        {"a DENIED left, a DENIED taken", denied, denied, denied, {0, 0}, denied},
        {"a DENIED left, a grant taken", denied, select, denied, {select, 0}, denied},
        {"a grant left under the DENIED taken", denied, denied, select, {denied, select}, select},
        {"a DENIED and a grant taken, a grant left",
         denied,
         denied | select,
         select | insert,
         {denied, select | insert},
         select | insert},
        {"a DENIED taken, nothing left", denied, denied, 0, {denied, 0}, 0},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        const kept_change change = keep_carried(one.removed, one.carried);
        EXPECT_EQ(change.removed, one.change.removed);
        EXPECT_EQ(change.handed_back, one.change.handed_back);
        // As a node applies a change of the inherited set.
        EXPECT_EQ(auth::normalise_privileges((one.held & ~change.removed) | change.handed_back), one.after);
    }
}

TEST(carried_tag_grants, a_withdrawal_keeps_per_user_what_the_tags_left_hand_down)
{
    auth::acl_withdrawal withdrawn;
    withdrawn.add_specific(5, denied);
    withdrawn.add_specific(7, select);
    withdrawn.add_parent(7, insert);
    withdrawn.add_specific(9, select);
    auth::acl_withdrawal carried;
    carried.add_specific(5, select);
    carried.add_parent(7, select | insert);
    carried.add_specific(11, denied);
    const kept_withdrawal kept = keep_carried(withdrawn, carried);
    // User 5 loses the DENIED and gets SELECT back; user 7 keeps both sets;
    // user 9 loses SELECT; user 11, not withdrawn, is left alone.
    auth::acl_withdrawal expected;
    expected.add_specific(5, denied);
    expected.add_specific(9, select);
    EXPECT_EQ(kept.withdrawn, expected);
    auth::acl back;
    back.add_parent(5, select);
    EXPECT_EQ(kept.handed_back, back);
}

TEST(carried_tag_grants, the_users_a_change_reached)
{
    auth::acl before;
    before.add_specific(5, select);
    before.add_specific(7, denied);
    before.add_parent(9, insert);
    auth::acl after = before;
    EXPECT_TRUE(changed_users(before, after).empty());
    auth::acl revoked;
    revoked.add_specific(5, select);
    revoked.add_specific(7, 0);
    revoked.add_parent(9, insert);
    EXPECT_EQ(changed_users(before, revoked), (std::vector<auth::uid_t>{7}));
    auth::acl gone;
    gone.add_specific(7, denied);
    gone.add_parent(9, insert);
    EXPECT_EQ(changed_users(before, gone), (std::vector<auth::uid_t>{5}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::client::detail
