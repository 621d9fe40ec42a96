#include "util/slot_order.hpp"

#include <gtest/gtest.h>

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::util;

std::uint64_t scramble(std::uint64_t x) noexcept
{
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15ULL;
    return x ^ (x >> 29);
}

std::vector<std::uint64_t> values(std::size_t n)
{
    std::vector<std::uint64_t> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = scramble(k);
    return out;
}

// Below and above the size where the order changes, every value goes in
// once, the table ends as one filled in sequence, and a large fill goes in
// slot order: the runs of the high bits never step back.
TEST(slot_order, every_value_goes_in_once_and_a_large_fill_in_runs_of_slots)
{
    for (const std::size_t n : {std::size_t{0}, std::size_t{100}, slot_ordered_from, slot_ordered_from * 4 + 7}) {
        const auto in = values(n);
        const auto for_each = [&in](const auto & visit) {
            for (const auto v : in) visit(v);
        };
        boost::unordered_flat_set<std::uint64_t> table;
        table.reserve(n);
        std::vector<std::uint64_t> order;
        const auto slot_hash = [&table](std::uint64_t v) { return flat_table_slot_hash(table.hash_function(), v); };
        insert_in_slot_order<std::uint64_t>(n, for_each, slot_hash, [&](std::uint64_t && v) {
            order.push_back(v);
            table.insert(v);
        });
        ASSERT_EQ(order.size(), n);
        ASSERT_EQ(table.size(), n);
        for (const auto v : in) ASSERT_TRUE(table.contains(v));
        if (n >= slot_ordered_from) {
            EXPECT_TRUE(std::ranges::is_sorted(order, {}, [&](std::uint64_t v) { return slot_hash(v) >> 56; })) << n;
            EXPECT_NE(order, in) << n;
        } else {
            EXPECT_EQ(order, in) << n;
        }
    }
}

// A sequence that yields other than the count it was promised goes in as it
// comes, every value once, instead of writing past the room made for it.
TEST(slot_order, a_sequence_longer_or_shorter_than_its_count_goes_in_as_it_comes)
{
    const std::size_t n = slot_ordered_from * 2;
    const auto in = values(n);
    for (const std::size_t promised : {n - 1, n + 1}) {
        std::vector<std::uint64_t> order;
        insert_in_slot_order<std::uint64_t>(
            promised, [&in](const auto & visit) { for (const auto v : in) visit(v); }, std::hash<std::uint64_t>{},
            [&](std::uint64_t && v) { order.push_back(v); });
        EXPECT_EQ(order, in) << promised;
    }
}

} // namespace YVO_FILE_ID
