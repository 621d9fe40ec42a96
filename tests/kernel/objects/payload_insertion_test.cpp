#include "kernel/objects/payload_insertion.hpp"
#include "util/erase_at_indices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace yvo::kernel {
namespace YVO_FILE_ID {

using ns = std::chrono::nanoseconds;

timeseries_payload<std::int64_t> payload_of(std::vector<std::int64_t> offsets,
                                            std::vector<std::int64_t> values)
{
    timeseries_payload<std::int64_t> p;
    for (const auto o : offsets)
        p.time_offsets.push_back(ns{o});
    p.values.assign(values.begin(), values.end());
    return p;
}

std::vector<std::int64_t> offsets_of(const timeseries_payload<std::int64_t> & p)
{
    std::vector<std::int64_t> out;
    for (const auto o : p.time_offsets)
        out.push_back(o.count());
    return out;
}

std::vector<std::int64_t> values_of(const timeseries_payload<std::int64_t> & p)
{
    return {p.values.begin(), p.values.end()};
}

TEST(payload_insertion, other_payloads_join_by_block_or_merge)
{
    // a=1, b=2, c=3, x=7, y=8
    struct row
    {
        std::vector<std::int64_t> other_offsets, other_values, offsets, values;
    };
    const row rows[] = {
        {{20, 25}, {7, 8}, {10, 20, 20, 25, 30}, {1, 2, 7, 8, 3}},
        {{15, 30}, {7, 8}, {10, 15, 20, 30, 30}, {1, 7, 2, 3, 8}},
        {{30, 40}, {7, 8}, {10, 20, 30, 30, 40}, {1, 2, 3, 7, 8}},
        {{}, {}, {10, 20, 30}, {1, 2, 3}},
    };
    for (const auto & r : rows) {
        auto p = payload_of({10, 20, 30}, {1, 2, 3});
        auto other = payload_of(r.other_offsets, r.other_values);
        insert_payload(p, std::move(other));
        EXPECT_EQ(offsets_of(p), r.offsets);
        EXPECT_EQ(values_of(p), r.values);
        EXPECT_TRUE(other.time_offsets.empty());
    }
    timeseries_payload<std::int64_t> empty;
    empty.shard_size = 5;
    auto other = payload_of({1, 2}, {3, 4});
    other.shard_size = 9;
    insert_payload(empty, std::move(other));
    EXPECT_EQ(values_of(empty), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(empty.shard_size, 5);
}

TEST(payload_insertion, blocks_without_values_pad_with_nulls)
{
    constexpr std::int64_t null = std::numeric_limits<std::int64_t>::min();
    auto p = payload_of({10, 40}, {1, 2});
    insert_block(p, 1, payload_of({20, 30}, {}));
    EXPECT_EQ(offsets_of(p), (std::vector<std::int64_t>{10, 20, 30, 40}));
    EXPECT_EQ(values_of(p), (std::vector<std::int64_t>{1, null, null, 2}));
    auto bare = payload_of({10, 40}, {});
    insert_block(bare, 1, payload_of({20, 30}, {}));
    EXPECT_TRUE(bare.values.empty());
    // A numeric run into a payload without values: its points read as NULLs first.
    auto offsets_only = payload_of({10, 30}, {});
    const std::vector<ns> offsets{ns{20}};
    const std::vector<std::int64_t> values{5};
    insert_points<std::int64_t>(offsets_only, offsets, values);
    EXPECT_EQ(values_of(offsets_only), (std::vector<std::int64_t>{null, 5, null}));
}

TEST(payload_insertion, runs_merge_stably)
{
    auto p = payload_of({10, 20, 30}, {1, 2, 3});
    const std::vector<ns> offsets{ns{5}, ns{20}, ns{35}};
    const std::vector<std::int64_t> values{4, 5, 6};
    insert_points<std::int64_t>(p, offsets, values);
    EXPECT_EQ(offsets_of(p), (std::vector<std::int64_t>{5, 10, 20, 20, 30, 35}));
    EXPECT_EQ(values_of(p), (std::vector<std::int64_t>{4, 1, 2, 5, 3, 6}));
    auto q = payload_of({3, 1, 2, 1}, {1, 2, 3, 4});
    stable_sort(q);
    EXPECT_EQ(values_of(q), (std::vector<std::int64_t>{2, 4, 3, 1}));
    auto same = payload_of({3, 1}, {1, 2});
    merge_sort(same, 0);
    merge_sort(same, 2);
    EXPECT_EQ(values_of(same), (std::vector<std::int64_t>{1, 2}));
}

TEST(payload_insertion, slices_copy_into_the_arena)
{
    timeseries_payload<yvo::slice> p;
    std::string text = "abc";
    const std::vector<ns> offsets{ns{1}, ns{2}, ns{3}};
    const std::vector<yvo::slice> values{yvo::slice{std::string_view{text}}, yvo::slice{},
                                         yvo::slice{text.data(), std::size_t{0}}};
    insert_points<yvo::slice>(p, offsets, values);
    text = "xyz";
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(p.values[0].data()), 3), "abc");
    EXPECT_EQ(p.values[1].data(), nullptr);
    EXPECT_EQ(p.values[2].data(), nullptr);

    timeseries_payload<yvo::slice> other;
    unsafe_push_back(other, ns{2}, yvo::slice{std::string_view{"de"}});
    insert_payload(p, std::move(other));
    ASSERT_EQ(p.values.size(), 4u);
    EXPECT_EQ(p.time_offsets[2].count(), 2);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(p.values[2].data()), 2), "de");
    EXPECT_EQ(other.arena.blocks(), nullptr);
}

TEST(payload_insertion, lower_bound_by_bucket)
{
    timeseries_payload<std::int64_t> day =
        payload_of({0, 1'000'000'000, 1'500'000'000, 2'000'000'000}, {1, 2, 3, 4});
    day.shard_size = 86'400'000;
    day.base_time = 86'400'000;
    const auto & o = day.time_offsets;
    EXPECT_EQ(payload_lower_bound(day, o.begin(), o.end(), yvo::timespec{86'401, 500'000'000}) - o.begin(),
              2);
    EXPECT_EQ(payload_lower_bound(day, o.begin(), o.end(), yvo::timespec{86'399, 0}), o.begin());
    EXPECT_EQ(payload_lower_bound(day, o.begin(), o.end(), yvo::timespec{172'800, 0}), o.end());

    auto all = payload_of({0, 9'223'372'036'854'000'000}, {1, 2});
    all.shard_size = std::numeric_limits<std::int64_t>::max();
    const auto & a = all.time_offsets;
    EXPECT_EQ(payload_lower_bound(all, a.begin(), a.end(), yvo::timespec{9'223'372'037, 0}) - a.begin(), 1);
}

TEST(erase_at_indices, runs_with_repeats)
{
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{100}}) {
        std::vector<int> v{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const std::vector<std::uint64_t> indices{offset + 2, offset + 3, offset + 3, offset + 7};
        algorithm::erase_at_indices(v, indices, offset);
        EXPECT_EQ(v, (std::vector<int>{0, 1, 4, 5, 6, 8, 9}));
    }
    std::vector<int> v{1, 2};
    algorithm::erase_at_indices(v, std::span<const std::uint64_t>{}, 0);
    EXPECT_EQ(v.size(), 2u);
}

// Positions below the offset or past the end name no element: they are passed
// over, whether the positions come as a span or a vector.
TEST(erase_at_indices, positions_outside_the_payload_are_passed_over)
{
    const struct
    {
        std::vector<std::uint64_t> indices;
        std::uint64_t offset;
        std::vector<int> kept;
    } cases[] = {
        {{98, 99, 100, 104}, 100, {1, 2, 3, 5}},
        {{101, 105, 200}, 100, {0, 2, 3, 4}},
        {{3, 4, 5, 6, 7}, 0, {0, 1, 2}},
        {{0, 1}, 5, {0, 1, 2, 3, 4}},
    };
    for (const auto & c : cases) {
        std::vector<int> by_span{0, 1, 2, 3, 4};
        if (c.offset == 100) by_span.push_back(5);
        std::vector<int> by_vector = by_span;
        algorithm::erase_at_indices(by_span, std::span<const std::uint64_t>{c.indices}, c.offset);
        algorithm::erase_at_indices(by_vector, c.indices, c.offset);
        EXPECT_EQ(by_span, c.kept) << c.offset;
        EXPECT_EQ(by_vector, c.kept) << c.offset;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
