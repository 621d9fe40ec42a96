// The sorted map of pooled values under the aggregation replies: its merge,
// fold and unordered fill keep every key once in order, and leave the
// values where they were placed.

#include "serialization/protocol/ts/pooled_ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using map_type = yvo::protocol::ts::pooled_ordered_map<int, std::string>;
using entries = std::vector<std::pair<int, std::string>>;

map_type map_of(const entries & given)
{
    map_type map;
    for (const auto & [key, value] : given)
        map.insert_or_assign(key, value);
    return map;
}

entries contents(const map_type & map)
{
    entries seen;
    for (const auto & [key, value] : map)
        seen.emplace_back(key, value);
    return seen;
}

// The held value first, then the incoming one.
void concatenate(std::string & held, const std::string & incoming)
{
    held += "+" + incoming;
}

TEST(pooled_ordered_map, insert_or_assign_keeps_keys_sorted_and_once)
{
    const map_type map = map_of({{5, "e"}, {1, "a"}, {3, "c"}, {1, "A"}, {9, "i"}, {3, "C"}});
    EXPECT_EQ(contents(map), (entries{{1, "A"}, {3, "C"}, {5, "e"}, {9, "i"}}));
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.begin()->first, 1);
    EXPECT_EQ((--map.end())->second, "i");
}

TEST(pooled_ordered_map, merges_two_runs_by_key)
{
    struct merge_case
    {
        const char * name;
        entries into;
        entries from;
        entries merged;
    };
    const merge_case cases[] = {
        {"interleaved, some shared",
         {{0, "a"}, {2, "b"}, {4, "c"}},
         {{0, "x"}, {3, "y"}, {4, "z"}, {7, "w"}},
         {{0, "a+x"}, {2, "b"}, {3, "y"}, {4, "c+z"}, {7, "w"}}},
        {"all after", {{1, "a"}}, {{2, "b"}, {3, "c"}}, {{1, "a"}, {2, "b"}, {3, "c"}}},
        {"all before", {{5, "a"}}, {{2, "b"}, {3, "c"}}, {{2, "b"}, {3, "c"}, {5, "a"}}},
        {"the same keys", {{1, "a"}, {2, "b"}}, {{1, "c"}, {2, "d"}}, {{1, "a+c"}, {2, "b+d"}}},
        {"nothing held", {}, {{1, "a"}}, {{1, "a"}}},
        {"nothing coming", {{1, "a"}}, {}, {{1, "a"}}},
    };
    for (const auto & c : cases) {
        map_type into = map_of(c.into);
        map_type from = map_of(c.from);
        into.merge(std::move(from), concatenate);
        EXPECT_EQ(contents(into), c.merged) << c.name;
        EXPECT_TRUE(from.empty()) << c.name;
    }
}

TEST(pooled_ordered_map, values_stay_in_place_and_copies_are_apart)
{
    map_type into = map_of({{0, "a"}, {2, "b"}});
    map_type from = map_of({{1, "c"}, {2, "d"}});
    const std::string * held = &into.begin()->second;
    const std::string * coming = &from.begin()->second;
    into.merge(std::move(from), concatenate);
    auto at = into.begin();
    EXPECT_EQ(&at->second, held);
    EXPECT_EQ(&(++at)->second, coming);

    // A copy, merged into further, leaves its original as it was.
    map_type copy = into;
    copy.merge(map_of({{0, "z"}, {5, "y"}}), concatenate);
    for (auto && [key, value] : copy)
        value += "!";
    EXPECT_EQ(contents(into), (entries{{0, "a"}, {1, "c"}, {2, "b+d"}}));
    EXPECT_EQ(contents(copy), (entries{{0, "a+z!"}, {1, "c!"}, {2, "b+d!"}, {5, "y!"}}));
}

TEST(pooled_ordered_map, a_throwing_combine_leaves_both_key_sets)
{
    map_type into = map_of({{1, "a"}, {2, "b"}});
    map_type from = map_of({{0, "x"}, {2, "y"}});
    EXPECT_THROW(into.merge(std::move(from),
                            [](std::string &, const std::string &) { throw std::runtime_error{"no"}; }),
                 std::runtime_error);
    EXPECT_EQ(contents(into), (entries{{1, "a"}, {2, "b"}}));
    EXPECT_EQ(contents(from), (entries{{0, "x"}, {2, "y"}}));
}

TEST(pooled_ordered_map, unordered_keys_sort_and_the_first_of_equal_ones_stays)
{
    struct fill_case
    {
        const char * name;
        std::vector<int> keys;
        entries kept;
    };
    const fill_case cases[] = {
        {"ascending", {1, 2, 3}, {{1, "0"}, {2, "1"}, {3, "2"}}},
        {"descending", {3, 2, 1}, {{1, "2"}, {2, "1"}, {3, "0"}}},
        {"three runs", {4, 8, 1, 5, 9, 2}, {{1, "2"}, {2, "5"}, {4, "0"}, {5, "3"}, {8, "1"}, {9, "4"}}},
        {"equal keys apart", {7, 3, 7, 3, 7}, {{3, "1"}, {7, "0"}}},
        {"equal keys together", {2, 2, 1}, {{1, "2"}, {2, "0"}}},
        {"nothing", {}, {}},
    };
    for (const auto & c : cases) {
        map_type::pool values;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            values.push_back(std::to_string(i));
        map_type map = map_of({{100, "old"}});
        map.assign_unordered(c.keys, std::move(values));
        EXPECT_EQ(contents(map), c.kept) << c.name;
    }
}

TEST(pooled_ordered_map, folded_keys_combine_in_their_former_order)
{
    // Three runs, as buckets of one shard each; the new key is the old one
    // modulo 10: the values of one new key combine in bucket order.
    map_type map = map_of({{11, "a"}, {12, "b"}, {21, "c"}, {23, "d"}, {31, "e"}, {32, "f"}});
    map.fold_keys([](int key) { return key % 10; }, concatenate);
    EXPECT_EQ(contents(map), (entries{{1, "a+c+e"}, {2, "b+f"}, {3, "d"}}));

    map_type same = map_of({{1, "a"}, {2, "b"}});
    same.rewrite_keys([](int key) { return key * 10; });
    EXPECT_EQ(contents(same), (entries{{10, "a"}, {20, "b"}}));
}

} // namespace YVO_FILE_ID
