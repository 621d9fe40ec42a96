// A hash set in parts: every element lives in the part its hash's leading
// bits pick, lookups and erasures find it there, and parts filled from
// threads of their own make the same set as inserts one by one.

#include "util/side_by_side.hpp"
#include "util/split_flat_set.hpp"

#include <boost/functional/hash.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace YVO_FILE_ID {

using yvo::util::split_flat_set;

// An entry found by its key; `payload` is not part of the key.
struct entry
{
    std::uint64_t key;
    std::uint64_t payload;
};
// Not avalanching (the identity of an integer): the set spreads it itself.
struct entry_hash
{
    using is_transparent = void;
    std::size_t operator()(const entry & e) const noexcept { return boost::hash<std::uint64_t>{}(e.key); }
    std::size_t operator()(std::uint64_t key) const noexcept { return boost::hash<std::uint64_t>{}(key); }
};
struct entry_equal
{
    using is_transparent = void;
    bool operator()(const entry & a, const entry & b) const noexcept { return a.key == b.key; }
    bool operator()(std::uint64_t key, const entry & e) const noexcept { return key == e.key; }
    bool operator()(const entry & e, std::uint64_t key) const noexcept { return e.key == key; }
};
using set_type = split_flat_set<entry, entry_hash, entry_equal, std::allocator<entry>>;

TEST(split_flat_set, elements_live_in_the_part_their_hash_picks)
{
    set_type set;
    set.reserve(10'000);
    for (std::uint64_t key = 0; key < 10'000; ++key) {
        const auto [at, added] = set.insert(entry{key, key * 7});
        ASSERT_TRUE(added);
        ASSERT_EQ(at->key, key);
    }
    EXPECT_FALSE(set.insert(entry{17, 0}).second) << "a key held keeps its element";
    EXPECT_EQ(set.find(17)->payload, 17u * 7);
    EXPECT_EQ(set.size(), 10'000u);
    std::size_t total = 0;
    for (std::size_t part = 0; part < set_type::part_count; ++part) {
        // Consecutive integers, whose identity hash shares its leading bits,
        // still spread over every part.
        EXPECT_GT(set.part(part).size(), 10'000 / set_type::part_count / 2) << part;
        for (const entry & e : set.part(part))
            ASSERT_EQ(set_type::part_of_hash(set_type::hash_of(e.key)), part);
        total += set.part(part).size();
    }
    EXPECT_EQ(total, set.size());

    for (std::uint64_t key = 0; key < 10'000; key += 2)
        set.erase(set.find(key));
    EXPECT_EQ(set.size(), 5'000u);
    for (std::uint64_t key = 0; key < 10'000; ++key)
        ASSERT_EQ(set.contains(key), key % 2 == 1) << key;
    EXPECT_FALSE(set.find(10'000));
    set.clear();
    EXPECT_TRUE(set.empty());
}

TEST(split_flat_set, parts_filled_side_by_side_make_the_same_set)
{
    std::vector<std::uint64_t> keys;
    for (std::uint64_t k = 0; k < 50'001; ++k)
        keys.push_back(k * 0x9E3779B97F4A7C15ULL);
    set_type set;
    yvo::util::run_side_by_side(set_type::part_count, [&](std::size_t part) {
        for (const std::uint64_t key : keys)
            if (set_type::part_of_hash(set_type::hash_of(key)) == part)
                set.part(part).insert(entry{key, ~key});
    });
    ASSERT_EQ(set.size(), keys.size());
    for (const std::uint64_t key : keys) {
        const auto at = set.find(key);
        ASSERT_TRUE(at) << key;
        ASSERT_EQ(at->payload, ~key);
    }
}

} // namespace YVO_FILE_ID
