// A B-tree set built in bulk from values in its order, against the plain
// std::set of the same values: for sizes around where the tree grows a
// level, nodes of a few values (records as wide as a book's orders) and of
// many (integers), from an arena and from the standard allocator. The tree
// passes its own checks, iterates both ways as the values, finds each, and
// takes insertions and erasures as a tree filled one by one does. Values not
// in order (two equal, two the wrong way round, anywhere: a swap at every
// place of a set of many runs) are refused with the set left empty and
// usable.

#include "util/node_arena.hpp"
#include "util/sorted_btree_build.hpp"

#include <absl/container/btree_set.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <span>
#include <vector>

// The sets' types are named from the global scope, where their builds are
// opened, so they live in a namespace of this file's own name.
namespace yvo::util::sorted_btree_build_test_sets {

// As wide as an order of a book (40 bytes): six to a node.
struct wide_value
{
    std::int64_t key = 0;
    std::uint64_t pad[4]{};
};
struct wide_less
{
    bool operator()(const wide_value & a, const wide_value & b) const noexcept { return a.key < b.key; }
};

using wide_set = absl::btree_set<wide_value, wide_less, arena_allocator<wide_value>>;
using int_set = absl::btree_set<std::int64_t, std::less<std::int64_t>, arena_allocator<std::int64_t>>;
using plain_set = absl::btree_set<std::int32_t>;

} // namespace yvo::util::sorted_btree_build_test_sets

YVO_SORTED_BTREE_BUILD(yvo::util::sorted_btree_build_test_sets::wide_set)
YVO_SORTED_BTREE_BUILD(yvo::util::sorted_btree_build_test_sets::int_set)
YVO_SORTED_BTREE_BUILD(yvo::util::sorted_btree_build_test_sets::plain_set)

namespace yvo::util {
namespace YVO_FILE_ID {

using namespace sorted_btree_build_test_sets;

std::int64_t key_of(const wide_value & v)
{
    return v.key;
}
std::int64_t key_of(std::int64_t v)
{
    return v;
}
template <typename V> V make(std::int64_t key)
{
    if constexpr (std::is_same_v<V, wide_value>)
        return wide_value{key, {static_cast<std::uint64_t>(key), 1, 2, 3}};
    else
        return static_cast<V>(key);
}

// Values 0, 2, 4, ...: the odd keys are free for insertions.
template <typename V> std::vector<V> even_values(std::size_t count)
{
    std::vector<V> values;
    values.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        values.push_back(make<V>(2 * static_cast<std::int64_t>(k)));
    return values;
}

template <typename Set> void expect_the_set_of(const Set & set, const std::set<std::int64_t> & model)
{
    set.verify();
    ASSERT_EQ(set.size(), model.size());
    ASSERT_TRUE(std::equal(set.begin(), set.end(), model.begin(), model.end(),
                           [](const auto & a, std::int64_t b) { return key_of(a) == b; }));
    ASSERT_TRUE(std::equal(set.rbegin(), set.rend(), model.rbegin(), model.rend(),
                           [](const auto & a, std::int64_t b) { return key_of(a) == b; }));
}

template <typename Set> void build_and_use(std::size_t count)
{
    using V = typename Set::value_type;
    SCOPED_TRACE(count);
    const std::vector<V> values = even_values<V>(count);
    Set set;
    ASSERT_TRUE(build_sorted_btree(set, std::span<const V>{values}));
    std::set<std::int64_t> model;
    for (const V & v : values)
        model.insert(key_of(v));
    expect_the_set_of(set, model);
    for (std::size_t k = 0; k < count; k += 1 + count / 500) {
        const std::int64_t key = 2 * static_cast<std::int64_t>(k);
        ASSERT_TRUE(set.contains(make<V>(key))) << key;
        ASSERT_FALSE(set.contains(make<V>(key + 1))) << key + 1;
        ASSERT_EQ(key_of(*set.lower_bound(make<V>(key - 1))), key);
    }

    // Insertions and erasures at random places, then enough erasures to
    // merge nodes: as on a tree filled one by one.
    std::mt19937_64 random{count};
    const auto key_at = [&] { return static_cast<std::int64_t>(random() % (2 * count + 2)) - 1; };
    for (std::size_t step = 0; step < std::min<std::size_t>(4 * count, 40'000); ++step) {
        const std::int64_t key = key_at();
        if (step % 3 == 0) {
            ASSERT_EQ(set.erase(make<V>(key)), model.erase(key));
        } else {
            ASSERT_EQ(set.insert(make<V>(key)).second, model.insert(key).second);
        }
    }
    expect_the_set_of(set, model);
    for (auto at = model.begin(); at != model.end();) {
        ASSERT_EQ(set.erase(make<V>(*at)), 1u);
        at = model.erase(at);
        if (at != model.end()) ++at;
    }
    expect_the_set_of(set, model);
}

// Sizes around where a tree of `slots` values a node grows a level.
std::vector<std::size_t> sizes_for(std::size_t slots)
{
    const std::size_t two = (slots + 1) * (slots + 1);
    return {slots + 1, slots + 2, two - 1, two, two + 1, two * (slots + 1) + 3, 4'097, 65'537, 200'003};
}

TEST(sorted_btree_build, builds_the_set_of_its_values_at_every_size)
{
    // Six values a node, as a book's orders: 7, 8, 48, 49, 50, 346, ...
    for (const std::size_t count : {0u, 1u, 2u, 6u})
        build_and_use<wide_set>(count);
    for (const std::size_t count : sizes_for(6))
        build_and_use<wide_set>(count);
    for (const std::size_t count : {31u, 32u, 1'023u, 1'024u, 1'025u, 40'000u, 300'001u})
        build_and_use<int_set>(count);
    for (const std::size_t count : {62u, 63u, 64u, 5'000u, 100'000u})
        build_and_use<plain_set>(count);
}

TEST(sorted_btree_build, values_out_of_order_are_refused_and_leave_the_set_empty)
{
    struct damage
    {
        const char * name;
        std::size_t at;
        bool equal;
    };
    constexpr std::size_t count = 100'003;
    const damage cases[] = {
        {"the first two equal", 1, true},
        {"the first two swapped", 1, false},
        {"two equal in the middle", count / 2, true},
        {"two swapped in the middle", count / 2, false},
        {"the last two swapped", count - 1, false},
        {"the last two equal", count - 1, true},
        {"two swapped a run's width in", count / 64, false},
    };
    for (const damage & d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<wide_value> values = even_values<wide_value>(count);
        if (d.equal)
            values[d.at] = values[d.at - 1];
        else
            std::swap(values[d.at], values[d.at - 1]);
        wide_set set;
        ASSERT_FALSE(build_sorted_btree(set, std::span<const wide_value>{values}));
        EXPECT_TRUE(set.empty());
        EXPECT_TRUE(set.insert(make<wide_value>(5)).second) << "the set stays usable";
        set.verify();
        EXPECT_EQ(set.size(), 1u);
    }
}

// A swap of two neighbours at every place of a set that the build fills in
// its most runs: 3 600 values six to a node are 515 leaves under 74 parents,
// 64 runs of one or two parents each, five levels. The neighbours where one
// run meets the next are checked as those inside a run: each build is
// refused, the set left empty.
TEST(sorted_btree_build, a_swap_of_two_neighbours_anywhere_is_refused)
{
    // And 1 000 values: 143 leaves under 21 parents, a run each.
    for (const std::size_t count : {1'000u, 3'600u}) {
        std::vector<wide_value> values = even_values<wide_value>(count);
        {
            wide_set whole;
            ASSERT_TRUE(build_sorted_btree(whole, std::span<const wide_value>{values}));
            whole.verify();
        }
        for (std::size_t at = 1; at < count; ++at) {
            std::swap(values[at - 1], values[at]);
            wide_set set;
            const bool built = build_sorted_btree(set, std::span<const wide_value>{values});
            std::swap(values[at - 1], values[at]);
            ASSERT_FALSE(built) << "of " << count << ", the values swapped at " << at - 1 << " and " << at
                                << " were taken as ordered";
            ASSERT_TRUE(set.empty()) << at;
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::util
