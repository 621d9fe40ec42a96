#include "simd/merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace yvo::time {
namespace YVO_FILE_ID {

timespec_vector seconds(std::initializer_list<std::int64_t> values)
{
    timespec_vector out;
    for (std::int64_t s : values)
        out.push_back({s, 0});
    return out;
}

struct merge_case
{
    const char * name;
    timespec_vector a;
    timespec_vector b;
    timespec_vector expected;
};

TEST(merge, examples)
{
    const std::vector<merge_case> cases{
        {"empty a takes b", {}, seconds({1, 2}), seconds({1, 2})},
        {"empty b leaves a", seconds({1}), {}, seconds({1})},
        {"b before a", seconds({5, 6}), seconds({1, 2}), seconds({1, 2, 5, 6})},
        {"b before repeated a", seconds({5, 5}), seconds({1}), seconds({1, 5, 5})},
        {"touching at the ends", seconds({1, 2, 3}), seconds({3, 4}), seconds({1, 2, 3, 4})},
        {"interleaved", seconds({1, 3}), seconds({2}), seconds({1, 2, 3})},
        {"larger multiplicity wins", seconds({1, 1, 2}), seconds({1, 2, 2, 3}), seconds({1, 1, 2, 2, 3})},
        {"equal inputs", seconds({1, 2, 2}), seconds({1, 2, 2}), seconds({1, 2, 2})},
        {"nanoseconds order equal seconds", {{1, 500}}, {{1, 100}}, {{1, 100}, {1, 500}}},
        {"null sorts first", {{0, 0}}, {yvo::timespec::null()}, {yvo::timespec::null(), {0, 0}}},
    };
    for (const auto & c : cases) {
        timespec_vector a = c.a;
        merge(a, c.b);
        EXPECT_EQ(a, c.expected) << c.name;
    }
}

TEST(merge, with_itself_changes_nothing)
{
    timespec_vector empty;
    merge(empty, empty);
    EXPECT_TRUE(empty.empty());
    timespec_vector a = seconds({1, 1, 4});
    merge(a, a);
    EXPECT_EQ(a, seconds({1, 1, 4}));
}

TEST(merge, keeps_storage_of_a_when_b_is_equal)
{
    timespec_vector a = seconds({1, 2, 3});
    const timespec_vector b = a;
    const auto * storage = a.data();
    merge(a, b);
    EXPECT_EQ(a.data(), storage);
}

// Random sorted inputs against a count of each value.
TEST(merge, multiplicities_are_the_larger_of_the_two)
{
    std::mt19937_64 rng{42};
    for (int round = 0; round < 300; ++round) {
        const auto make = [&] {
            timespec_vector v(rng() % 20);
            const std::int64_t base = static_cast<std::int64_t>(rng() % 8);
            for (auto & t : v)
                t = {base + static_cast<std::int64_t>(rng() % 6), static_cast<std::int64_t>(rng() % 2)};
            std::sort(v.begin(), v.end());
            return v;
        };
        timespec_vector a = make();
        const timespec_vector b = make();
        std::map<yvo::timespec, std::size_t> in_a, in_b, want;
        for (const auto & t : a)
            ++in_a[t];
        for (const auto & t : b)
            ++in_b[t];
        want = in_a;
        for (const auto & [t, n] : in_b)
            want[t] = std::max(want[t], n);
        timespec_vector expected;
        for (const auto & [t, n] : want)
            expected.insert(expected.end(), n, t);
        merge(a, b);
        EXPECT_EQ(a, expected);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::time
