#include "records/entries/acl.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace yvo::auth {
namespace YVO_FILE_ID {

using privileges = acl::entry_privileges;

constexpr std::uint64_t denied = 0x1;
constexpr std::uint64_t select = 0x2;
constexpr std::uint64_t insert = 0x4;

TEST(acl, denied_overrides_every_other_privilege_of_its_set)
{
    acl list;
    list.add_specific(7, select | insert);
    list.add_specific(7, denied);
    EXPECT_EQ(list.entries().at(7), (privileges{0x1, 0}));
    // And the other way round.
    list.add_specific(7, select);
    EXPECT_EQ(list.entries().at(7), (privileges{0x1, 0}));
    // The parent set is a set of its own.
    list.add_parent(7, select);
    EXPECT_EQ(list.entries().at(7), (privileges{0x1, select}));
}

// Sets that grant are normalised when merged; sets to take away are plain
// unions, so that DENIED does not hide what must be taken away beside it.
TEST(acl, a_withdrawal_gathers_plain_unions)
{
    acl denies;
    denies.add_specific(7, denied);
    denies.add_parent(8, select);
    acl selects;
    selects.add_specific(7, select | insert);
    selects.add_parent(8, denied);

    acl_withdrawal withdrawn;
    withdrawn.add(denies);
    withdrawn.add(selects);
    EXPECT_EQ(withdrawn.entries().at(7), (privileges{denied | select | insert, 0}));
    EXPECT_EQ(withdrawn.entries().at(8), (privileges{0, denied | select}));

    acl granted;
    granted.merge(denies);
    granted.merge(selects);
    EXPECT_EQ(granted.entries().at(7), (privileges{denied, 0}));
    EXPECT_EQ(granted.entries().at(8), (privileges{0, denied}));
}

TEST(acl, only_the_low_twenty_bits_are_kept)
{
    acl list;
    list.add_specific(1, 0xFFF00000 | select);
    list.add_parent(1, std::uint64_t{1} << 63);
    EXPECT_EQ(list.entries().at(1), (privileges{select, 0}));
}

TEST(acl, all_ones_changes_nothing_and_adds_no_user)
{
    acl list;
    const auto outcome = list.add_specific(3, no_privilege_change);
    EXPECT_FALSE(outcome.added);
    EXPECT_FALSE(outcome.changed);
    EXPECT_TRUE(list.empty());
    list.add_parent(3, insert);
    list.add_parent(3, no_privilege_change);
    EXPECT_EQ(list.entries().at(3), (privileges{0, insert}));
}

TEST(acl, users_stay_sorted_and_unique)
{
    acl list;
    for (const uid_t user : {9u, 2u, 5u, 2u, 9u})
        list.add_specific(user, select);
    ASSERT_EQ(list.size(), 3u);
    uid_t previous = 0;
    for (const auto & [user, held] : list.entries()) {
        EXPECT_GT(user, previous);
        previous = user;
    }
}

TEST(acl, a_new_user_starts_from_the_initial_specific_set)
{
    acl list;
    // Through the parent set: the initial specific set is kept as given.
    const auto outcome =
        list.set_privileges<&privileges::parent>(4, insert | denied, std::identity{}, 0x300000);
    EXPECT_TRUE(outcome.added);
    EXPECT_EQ(list.entries().at(4), (privileges{0x300000, denied}));
    // Through the specific set: combined with the value, then normalised.
    list.set_privileges<&privileges::specific>(5, select, std::identity{}, insert);
    EXPECT_EQ(list.entries().at(5), (privileges{select | insert, 0}));
}

TEST(acl, the_combination_and_projection_are_the_callers)
{
    acl list;
    list.add_specific(1, select | insert);
    const auto outcome = list.set_privileges<&privileges::specific>(
        1, insert, std::identity{}, 0, [](std::uint64_t held, std::uint64_t value) { return held & ~value; });
    EXPECT_FALSE(outcome.added);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(list.entries().at(1), (privileges{select, 0}));
    list.set_privileges<&privileges::parent>(1, 0x10, [](std::uint64_t value) { return value << 1; });
    EXPECT_EQ(list.entries().at(1), (privileges{select, 0x20}));
}

TEST(acl, merging_lists_ors_each_user)
{
    acl first;
    first.add_specific(1, select);
    first.add_parent(2, insert);
    acl second;
    second.add_specific(1, insert);
    second.add_specific(3, denied);
    first.merge(second);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first.entries().at(1), (privileges{select | insert, 0}));
    EXPECT_EQ(first.entries().at(2), (privileges{0, insert}));
    EXPECT_EQ(first.entries().at(3), (privileges{denied, 0}));
    first.clear();
    EXPECT_TRUE(first.empty());
}

// The same user in two lists: each set is the union of the user's two sets,
// DENIED alone when either denies, whichever list comes first; the other
// set is the union of its own.
TEST(acl, merging_unites_each_set_of_a_user_listed_twice)
{
    struct merge_case
    {
        privileges first;
        privileges second;
        privileges merged;
    };
    const merge_case cases[] = {
        {{0, select}, {0, insert}, {0, select | insert}},
        {{select, 0}, {insert, 0}, {select | insert, 0}},
        {{select, insert}, {insert, select}, {select | insert, select | insert}},
        {{0, select}, {0, denied}, {0, denied}},
        {{0, denied}, {0, select | insert}, {0, denied}},
        {{select, 0}, {denied, insert}, {denied, insert}},
        {{denied, select}, {insert, 0}, {denied, select}},
    };
    for (const auto & c : cases) {
        for (const bool swapped : {false, true}) {
            acl first;
            first.add_specific(7, swapped ? c.second.specific : c.first.specific);
            first.add_parent(7, swapped ? c.second.parent : c.first.parent);
            acl second;
            second.add_specific(7, swapped ? c.first.specific : c.second.specific);
            second.add_parent(7, swapped ? c.first.parent : c.second.parent);
            first.merge(second);
            ASSERT_EQ(first.size(), 1u);
            EXPECT_EQ(first.entries().at(7), c.merged)
                << c.first.specific << "/" << c.first.parent << " with " << c.second.specific << "/"
                << c.second.parent << (swapped ? " swapped" : "");
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::auth
