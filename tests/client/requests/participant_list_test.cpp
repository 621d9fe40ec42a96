#include "client/requests/participant_list.hpp"
#include "client/requests/state_change_units.hpp"
#include "client/support/grouped_fake_handle.hpp"
#include "errors/chord_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_support::grouped_fake_handle;

void add_named(participant_list & list, const std::string & alias)
{
    list.add(compute_alias_id(alias), alias);
}

TEST(participant_list, each_entry_once_in_id_order_with_its_alias_and_zero)
{
    participant_list list;
    EXPECT_TRUE(list.empty());
    for (const char * alias : {"b", "a", "", "..ts.t.bkt.00000000001704067200", "a", "b"})
        add_named(list, alias);
    const auto sorted = list.sorted();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_TRUE(std::ranges::is_sorted(sorted, {}, &participant::id));
    std::vector<std::string> names;
    for (const auto & entry : sorted) {
        EXPECT_EQ(entry.id, compute_alias_id(entry.name()));
        // The state-change message sends the alias with its terminating zero.
        EXPECT_EQ(entry.alias[entry.size()], '\0');
        names.emplace_back(entry.name());
    }
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"", "..ts.t.bkt.00000000001704067200", "a", "b"}));
}

// Many entries, some changed over and over, as a long transaction makes
// them: each is held once, whatever the order of the additions, and every
// alias keeps its bytes when the list sorts and rewrites what it holds.
TEST(participant_list, entries_added_many_times_are_held_once)
{
    participant_list list;
    std::vector<std::string> distinct;
    for (int k = 0; k < 30'000; ++k) {
        distinct.push_back("shard" + std::to_string(k));
        add_named(list, distinct.back());
        add_named(list, "hot" + std::to_string(k % 3));
        if (k % 1000 == 0) {
            EXPECT_EQ(list.size(), distinct.size() + std::min(k + 1, 3));
        }
    }
    // An alias longer than a block of the list's.
    const std::string long_alias(100'000, 'x');
    add_named(list, long_alias);
    add_named(list, long_alias);
    const auto sorted = list.sorted();
    ASSERT_EQ(sorted.size(), distinct.size() + 4);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(sorted[i].id, compute_alias_id(sorted[i].name())) << i;
        if (i != 0) {
            EXPECT_LT(sorted[i - 1].id, sorted[i].id);
        }
    }
    const auto found = std::ranges::find(sorted, compute_alias_id(long_alias), &participant::id);
    ASSERT_NE(found, sorted.end());
    EXPECT_EQ(found->name(), long_alias);
}

// The units a transaction's state changes go in: each a run of one node's
// participants, at most a load of them, covering every participant once.
TEST(state_change_units, each_unit_holds_at_most_a_load_of_one_nodes_participants)
{
    grouped_fake_handle handle{3};
    participant_list list;
    for (int k = 0; k < 100; ++k)
        add_named(list, "entry" + std::to_string(k));
    const auto participants = list.sorted();
    // 0 is no limit.
    for (const std::uint64_t load : {1u, 7u, 256u, 0u}) {
        SCOPED_TRACE(load);
        state_change_units units;
        ASSERT_FALSE(cut_state_change_units(handle.ring, participants, load, units));
        std::uint32_t next = 0;
        for (const auto & unit : units) {
            EXPECT_EQ(unit.first, next);
            EXPECT_GE(unit.count, 1u);
            if (load != 0) {
                EXPECT_LE(unit.count, load);
            }
            EXPECT_TRUE(unit.pending);
            for (std::uint32_t i = unit.first; i < unit.first + unit.count; ++i)
                EXPECT_EQ(handle.ring_model.nodes[handle.ring_model.owner_of(participants[i].id)].reference,
                          unit.node);
            next += unit.count;
        }
        EXPECT_EQ(next, participants.size());
        // Sorted ids meet each node in one run, the node whose arc wraps
        // through zero in two.
        if (load == 256 || load == 0) {
            EXPECT_LE(units.size(), 4u);
        }
    }
}

TEST(state_change_units, a_ring_that_does_not_close_places_nothing)
{
    grouped_fake_handle handle{3};
    handle.ring.arcs.pop_back();
    participant_list list;
    add_named(list, "a");
    state_change_units units;
    EXPECT_EQ(cut_state_change_units(handle.ring, list.sorted(), 256, units),
              make_error_code(chord::error::unstable_ring));
    EXPECT_TRUE(units.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
