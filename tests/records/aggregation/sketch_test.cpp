#include "records/aggregation/frequency_map.hpp"
#include "records/aggregation/qdigest.hpp"
#include "records/aggregation/radix_sort.hpp"
#include "records/aggregation/tdigest.hpp"
#include "records/aggregation/tdigest_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using yvo::tdigest;

tdigest digest_of(std::vector<double> values)
{
    tdigest digest;
    digest.assign(values.begin(), values.end());
    digest.unique();
    digest.compress();
    return digest;
}

std::vector<double> one_to(int n)
{
    std::vector<double> values(static_cast<std::size_t>(n));
    std::iota(values.begin(), values.end(), 1.0);
    return values;
}

TEST(tdigest, fewer_values_than_the_compression_stay_exact)
{
    const auto digest = digest_of(one_to(99));
    ASSERT_EQ(digest.centroids.size(), 99u);
    for (std::size_t i = 0; i < 99; ++i)
        EXPECT_EQ(digest.centroids[i], (tdigest::centroid{double(i + 1), 1}));
}

TEST(tdigest, a_hundred_values_form_thirty_centroids)
{
    const auto digest = digest_of(one_to(100));
    const std::vector<std::uint64_t> expected{1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 5, 6, 6, 6,
                                              6, 6, 6, 6, 5, 4, 4, 3, 3, 2, 2, 2, 1, 1, 1};
    ASSERT_EQ(digest.centroids.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(digest.centroids[i].count, expected[i]) << i;
    const std::vector<double> first_means{1, 2, 3, 4, 5.5, 7.5, 9.5, 12};
    for (std::size_t i = 0; i < first_means.size(); ++i)
        EXPECT_EQ(digest.centroids[i].mean, first_means[i]);
    EXPECT_EQ(digest.total(), 100u);
}

TEST(tdigest, repeated_values_collapse)
{
    const auto digest = digest_of({7, 7, 7, 7, 7});
    ASSERT_EQ(digest.centroids.size(), 1u);
    EXPECT_EQ(digest.centroids[0], (tdigest::centroid{7, 5}));
    EXPECT_TRUE(digest_of({}).centroids.empty());
}

// The rank is clamped to [1, N] and read at rank - 1/2 between centroid
// centres, so that the estimate never falls as q grows.
// The runs of the radix sort make the digest that a centroid per value,
// sorted and collapsed, makes: equal values (zeros of both signs among them)
// count as one centroid, in value order.
TEST(tdigest, runs_of_sorted_values_match_assign_and_unique)
{
    const std::vector<std::vector<double>> cases{
        {},
        {3.0},
        {2.0, -1.0, 2.0, 0.0, -0.0, 1e300, -1e-300, 2.0, -std::numeric_limits<double>::infinity(), 5e-324},
        [] {
            std::vector<double> many;
            for (int i = 0; i < 5000; ++i)
                many.push_back(static_cast<double>((i * 7919) % 1000) * (i % 3 == 0 ? -0.25 : 1.5));
            return many;
        }(),
    };
    for (const auto & values : cases) {
        yvo::tdigest expected;
        expected.assign(values.begin(), values.end());
        expected.unique();
        yvo::tdigest digest;
        yvo::tdigest_values copy(values.begin(), values.end());
        yvo::assign_runs(digest, copy);
        ASSERT_EQ(digest.centroids.size(), expected.centroids.size()) << values.size();
        for (std::size_t i = 0; i < digest.centroids.size(); ++i) {
            EXPECT_EQ(digest.centroids[i].count, expected.centroids[i].count) << i;
            EXPECT_EQ(digest.centroids[i].mean, expected.centroids[i].mean) << i;
        }
        digest.compress();
        expected.compress();
        EXPECT_EQ(digest.centroids.size(), expected.centroids.size());
    }
}

TEST(tdigest, quantiles_never_decrease)
{
    const auto ten = digest_of(one_to(10));
    const std::pair<double, double> rows[] = {{0, 1}, {0.05, 1}, {0.1, 1}, {0.15, 2}, {0.5, 5}, {1, 10}};
    for (const auto & [q, value] : rows)
        EXPECT_EQ(ten.quantile(q), value) << q;

    const tdigest halves{100, {{1, 50}, {2, 50}}};
    double previous = -1;
    for (double q = 0; q <= 1.0; q += 0.01) {
        const double value = halves.quantile(q);
        EXPECT_GE(value, previous) << q;
        EXPECT_GE(value, 1.0);
        EXPECT_LE(value, 2.0);
        previous = value;
    }
    const tdigest pair{100, {{1, 1}, {2, 1}}};
    EXPECT_EQ(pair.quantile(0), 1.0);
    EXPECT_EQ(pair.quantile(0.5), 1.0);
    EXPECT_EQ(pair.quantile(1), 2.0);

    EXPECT_TRUE(std::isnan(tdigest{}.quantile(0.5)));
    EXPECT_TRUE(std::isnan(ten.quantile(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(ten.quantile(-3), 1.0);
    EXPECT_EQ(ten.quantile(7), 10.0);
    EXPECT_EQ((tdigest{100, {{4, 3}}}).quantile(0.3), 4.0);
}

TEST(tdigest, merge)
{
    const tdigest b{50, {{1, 1}, {3, 1}}};
    const auto copy = yvo::merge(tdigest{}, b);
    EXPECT_EQ(copy, b);

    const auto shared = yvo::merge(tdigest{100, {{2, 1}}}, tdigest{100, {{2, 2}, {5, 1}}});
    ASSERT_EQ(shared.centroids.size(), 2u);
    EXPECT_EQ(shared.centroids[0], (tdigest::centroid{2, 3}));
    EXPECT_EQ(shared.total(), 4u);

    const double inf = std::numeric_limits<double>::infinity();
    const auto infinite = yvo::merge(tdigest{100, {{inf, 1}}}, tdigest{100, {{inf, 2}}});
    ASSERT_EQ(infinite.centroids.size(), 1u);
    EXPECT_EQ(infinite.centroids[0].count, 3u);
    EXPECT_EQ(yvo::merge(tdigest{100, {{inf, 1}}}, tdigest{100, {{-inf, 1}}}).centroids.size(), 2u);
    EXPECT_EQ(yvo::merge(tdigest{100, {{0.0, 1}}}, tdigest{100, {{-0.0, 1}}}).centroids.size(), 1u);
    EXPECT_EQ(yvo::merge(tdigest{100, {{1e-310, 1}}}, tdigest{100, {{2e-310, 1}}}).centroids.size(), 1u);
}

TEST(tdigest, equality)
{
    const tdigest a{100, {{1, 1}}};
    EXPECT_EQ(a, tdigest(a));
    EXPECT_FALSE((a == tdigest{50, {{1, 1}}}));
    const tdigest nan{100, {{std::numeric_limits<double>::quiet_NaN(), 1}}};
    EXPECT_FALSE(nan == tdigest(nan));
}

template <typename T>
yvo::frequency_map<T> map_of(std::initializer_list<std::pair<const T, std::uint64_t>> entries)
{
    yvo::frequency_map<T> map;
    map.counts = entries;
    return map;
}

TEST(frequency_map, quantiles)
{
    struct row
    {
        yvo::frequency_map<double> map;
        double q;
        double value;
    };
    const row rows[] = {
        {map_of<double>({{1, 1}, {2, 1}, {3, 1}, {4, 1}}), 0.5, 2.5},
        {map_of<double>({{1, 1}, {2, 1}, {3, 1}}), 0.5, 2},
        {map_of<double>({{5, 2}, {7, 2}}), 0.5, 6},
        {map_of<double>({{1, 2}, {2, 1}, {3, 1}}), 0.5, 1.5},
        {map_of<double>({{1, 1}, {2, 1}, {3, 1}, {4, 1}}), 0.25, 1.5},
        {map_of<double>({{4, 3}}), 0, 4},
        {map_of<double>({{4, 3}}), 1, 4},
        {map_of<double>({{1, 1}, {2, 1}, {3, 1}, {4, 1}}), 1, 4},
        {map_of<double>({{1, 1}, {2, 1}}), 7, 2},
    };
    for (const auto & r : rows)
        EXPECT_EQ(r.map.quantile(r.q), r.value) << r.q;
    EXPECT_TRUE(std::isnan(yvo::frequency_map<double>{}.quantile(0.5)));
    EXPECT_EQ(map_of<std::int64_t>({{1, 1}, {2, 1}}).quantile(0.5), 1.5);
    // The neighbours are averaged in 128 bits.
    const auto top = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(map_of<std::int64_t>({{top, 1}, {top - 1, 1}}).quantile(0.5), static_cast<double>(top));
}

// The running-count rule over the distinct values in increasing order (an
// ordered map), as the reference states it: the first value whose running
// count reaches q x total; where it lands exactly there and the total is
// even, the mean of that value and the next.
template <typename T> double running_count_quantile(const std::map<T, std::uint64_t> & sorted, double q)
{
    std::uint64_t total = 0;
    for (const auto & entry : sorted)
        total += entry.second;
    const double wanted = static_cast<double>(total) * std::clamp(q, 0.0, 1.0);
    std::uint64_t running = 0;
    for (auto at = sorted.begin(); at != sorted.end(); ++at) {
        running += at->second;
        if (static_cast<double>(running) < wanted) continue;
        const auto next = std::next(at);
        if (static_cast<double>(running) == wanted && total % 2 == 0 && next != sorted.end())
            return (static_cast<double>(at->first) + static_cast<double>(next->first)) * 0.5;
        return static_cast<double>(at->first);
    }
    return static_cast<double>(std::prev(sorted.end())->first);
}

// Maps of many sizes (below, at and above the size the selection sorts
// outright), counts that make odd and even totals, and levels that land on
// a running count exactly, against the rule over the sorted values.
template <typename T> void check_quantiles_against_the_rule()
{
    std::mt19937_64 rng{7};
    for (const std::size_t size : {1, 2, 3, 31, 32, 33, 34, 65, 117, 500, 2'000}) {
        // Most 0: counts of 0 to 2, a value that counts nothing among them.
        for (const std::uint64_t most : {0, 1, 2, 5}) {
            std::map<T, std::uint64_t> sorted;
            yvo::frequency_map<T> map;
            std::uniform_int_distribution<std::int64_t> key{-4'000, 4'000};
            std::uniform_int_distribution<std::uint64_t> count{most == 0 ? 0u : 1u, most == 0 ? 2u : most};
            while (sorted.size() < size) {
                const T value =
                    static_cast<T>(key(rng)) / static_cast<T>(std::is_floating_point_v<T> ? 8 : 1);
                if (sorted.contains(value)) continue;
                const std::uint64_t n = count(rng);
                sorted.emplace(value, n);
                map.counts.emplace(value, n);
            }
            std::uint64_t total = 0;
            for (const auto & entry : sorted)
                total += entry.second;
            std::vector<double> levels{0, 1e-9, 0.01, 0.25, 0.5, 0.75, 0.95, 0.99, 1};
            for (const std::uint64_t at : {std::uint64_t{1}, total / 3, total / 2, total - 1})
                if (total > 1) levels.push_back(static_cast<double>(at) / static_cast<double>(total));
            for (const double q : levels)
                EXPECT_EQ(map.quantile(q), running_count_quantile(sorted, q))
                    << size << " values, counts up to " << most << ", level " << q;
            // All the levels at once, in increasing, decreasing and drawn
            // order, one of them twice: each search starts past the value
            // the level below found.
            std::ranges::sort(levels);
            levels.push_back(levels[levels.size() / 2]);
            for (const int order : {0, 1, 2}) {
                if (order == 1) std::ranges::reverse(levels);
                if (order == 2) std::ranges::shuffle(levels, rng);
                std::vector<double> answers(levels.size());
                map.quantiles(levels, answers);
                for (std::size_t i = 0; i < levels.size(); ++i)
                    EXPECT_EQ(answers[i], running_count_quantile(sorted, levels[i]))
                        << size << " values, counts up to " << most << ", level " << levels[i] << " of "
                        << levels.size() << " in order " << order;
            }
        }
    }
}

TEST(frequency_map, quantiles_follow_the_running_count_over_sorted_values)
{
    check_quantiles_against_the_rule<double>();
    check_quantiles_against_the_rule<std::int64_t>();
}

// Several levels at once where one alone takes another road: an empty map
// answers NaN at each, a NaN key sorts the values as they come, and a
// level of 0 reads the least value.
TEST(frequency_map, several_levels_answer_as_each_alone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const yvo::frequency_map<double> maps[] = {
        {},
        map_of<double>({{4, 3}}),
        map_of<double>({{1, 1}, {nan, 2}, {3, 1}, {2, 2}}),
        map_of<double>({{1, 1}, {2, 1}, {3, 1}, {4, 1}}),
    };
    const std::vector<std::vector<double>> level_sets = {
        {0.5}, {0, 1}, {1, 0}, {0.99, 0.5, 0.95}, {0.25, 0.25, 0.75}, {0, 0.5, 1},
    };
    for (std::size_t m = 0; m < std::size(maps); ++m)
        for (const auto & levels : level_sets) {
            std::vector<double> answers(levels.size(), -1);
            maps[m].quantiles(levels, answers);
            for (std::size_t i = 0; i < levels.size(); ++i) {
                const double alone = maps[m].quantile(levels[i]);
                EXPECT_TRUE(std::isnan(alone) ? std::isnan(answers[i]) : answers[i] == alone)
                    << "map " << m << ", level " << levels[i] << ": " << answers[i] << " against " << alone;
            }
        }
    // No level: nothing is read or written.
    maps[2].quantiles({}, {});
    std::vector<double> answers(2);
    map_of<std::int64_t>({{5, 1}, {-3, 2}, {9, 1}}).quantiles(std::vector<double>{1, 0.5}, answers);
    EXPECT_EQ(answers, (std::vector<double>{9, 1}));
}

TEST(frequency_map, equality_ignores_order)
{
    EXPECT_EQ(map_of<std::int64_t>({{1, 2}, {3, 1}}), map_of<std::int64_t>({{3, 1}, {1, 2}}));
    EXPECT_FALSE(map_of<std::int64_t>({{1, 2}}) == map_of<std::int64_t>({{1, 1}, {2, 1}}));
}

TEST(qdigest, node_frames_and_ranges)
{
    yvo::qdigest<std::int64_t> digest;
    digest.set_bounds(10, 14);
    EXPECT_EQ(digest.base, 10);
    EXPECT_EQ(digest.range, 5);
    EXPECT_EQ(digest.universe, 8u);
    digest.nodes = {{1, 1}, {2, 1}, {3, 1}, {13, 1}};
    digest.total = 4;
    const auto frames = digest.get_sorted_nodes();
    ASSERT_EQ(frames.size(), 4u);
    // Node 1 and node 2 both start at 10, in no fixed order.
    EXPECT_EQ(frames[0].lower, 10);
    EXPECT_EQ(frames[1].lower, 10);
    EXPECT_EQ(std::max(frames[0].upper, frames[1].upper), 17);
    EXPECT_EQ(std::min(frames[0].upper, frames[1].upper), 13);
    EXPECT_EQ(frames[2].lower, 14);
    EXPECT_EQ(frames[2].upper, 17);
    EXPECT_EQ(frames[3].lower, 15);
    EXPECT_EQ(frames[3].upper, 15);
}

TEST(qdigest, copies_derive_their_base)
{
    yvo::qdigest<double> source;
    source.set_bounds(1.0, 3.0);
    source.base = 77;
    const yvo::qdigest<double> copy{source};
    EXPECT_EQ(copy.base, 0);
    EXPECT_EQ(copy, source);
    yvo::qdigest<double> other = source;
    other.compression = 0.5;
    EXPECT_FALSE(other == source);
}

TEST(qdigest, compress_folds_light_sibling_pairs)
{
    yvo::qdigest<std::int64_t> digest;
    digest.set_bounds(0, 999);
    digest.universe = 1024;
    // Threshold ceil(0.01 x 1000) = 10: 4 + 6 folds, 5 + 6 stays.
    digest.nodes = {{1024, 4}, {1025, 6}, {1026, 5}, {1027, 6}, {1100, 979}};
    digest.total = 1000;
    digest.compress();
    EXPECT_EQ(digest.nodes.count(1024), 0u);
    EXPECT_EQ(digest.nodes.at(512), 10u);
    EXPECT_EQ(digest.nodes.at(1026), 5u);
    EXPECT_EQ(digest.nodes.at(1100), 979u);
    std::uint64_t sum = 0;
    for (const auto & node : digest.nodes)
        sum += node.second;
    EXPECT_EQ(sum, 1000u);

    // Small ranges, and compression 0, never fold.
    yvo::qdigest<std::int64_t> small = digest;
    small.set_bounds(0, 255);
    small.nodes = {{256, 1}, {257, 1}, {258, 1}};
    small.total = 3;
    small.compress();
    EXPECT_EQ(small.nodes.size(), 3u);
    yvo::qdigest<std::int64_t> none;
    none.set_bounds(0, 999);
    none.compression = 0;
    none.nodes = {{1024, 1}, {1025, 1}, {1026, 1}};
    none.total = 3;
    none.compress();
    EXPECT_EQ(none.nodes.size(), 3u);
}

TEST(qdigest, double_keys_saturate)
{
    yvo::qdigest<double> digest;
    digest.set_bounds(-1e300, 1e300);
    EXPECT_EQ(digest.base, 0);
    EXPECT_EQ(digest.to_key(1e300), std::numeric_limits<absl::int128>::max());
    yvo::qdigest<double> narrow;
    narrow.set_bounds(2.5, 2.53);
    EXPECT_EQ(narrow.to_key(2.53), 2);
    EXPECT_EQ(narrow.range, 3);
    EXPECT_EQ(narrow.universe, 4u);
}

// The compression as a pass over the map's ids in descending order, folding
// each light sibling pair into its parent, pass after pass while anything
// folds, unless every node is above the threshold or fewer than one node in
// 20 has its left sibling: what compress() must leave, node for node.
yvo::qdigest<std::int64_t>::node_map fold_by_map(yvo::qdigest<std::int64_t>::node_map nodes,
                                                 std::uint64_t threshold)
{
    bool all_above = true;
    std::size_t pairs = 0;
    for (const auto & [id, count] : nodes) {
        if (count <= threshold) all_above = false;
        if ((id & 1) != 0 && nodes.contains(id - 1)) ++pairs;
    }
    if (all_above || pairs < nodes.size() / 20) return nodes;
    std::vector<absl::uint128> ids;
    for (bool folded = true; folded;) {
        folded = false;
        ids.clear();
        for (const auto & entry : nodes)
            ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end(), std::greater<>{});
        for (const absl::uint128 id : ids) {
            if (id == 1 || !nodes.contains(id) || !nodes.contains(id ^ 1)) continue;
            const std::uint64_t sum = nodes[id] + nodes[id ^ 1];
            if (sum > threshold) continue;
            nodes[id >> 1] += sum;
            nodes.erase(id);
            nodes.erase(id ^ 1);
            folded = true;
        }
    }
    return nodes;
}

TEST(qdigest, compress_folds_as_descending_passes_over_the_ids)
{
    std::mt19937_64 rng{3};
    // Leaves only, then nodes of every depth (as merges leave them), sparse
    // and dense over the range.
    for (const std::int64_t width : {1'000, 100'000, 10'000'000}) {
        for (const bool every_depth : {false, true}) {
            yvo::qdigest<std::int64_t> digest;
            digest.set_bounds(0, width - 1);
            std::uniform_int_distribution<std::int64_t> key{0, width - 1};
            for (int i = 0; i < 20'000; ++i) {
                absl::uint128 id = digest.universe + static_cast<absl::uint128>(key(rng));
                if (every_depth) id >>= rng() % 10;
                const std::uint64_t count = 1 + rng() % 3;
                digest.nodes[id] += count;
                digest.total += count;
            }
            const auto expected =
                fold_by_map(digest.nodes,
                            static_cast<std::uint64_t>(std::ceil(0.01 * static_cast<double>(digest.total))));
            digest.compress();
            EXPECT_EQ(digest.nodes, expected) << width << (every_depth ? " every depth" : " leaves");
        }
    }
}

// The digest of `values` by assign_sorted_offsets beside the one that counts
// each value's leaf in the map and compresses; returns the latter's number
// of nodes.
std::size_t expect_sorted_offsets_match_the_map(std::vector<std::int64_t> values, std::int64_t what)
{
    const auto [low, high] = std::ranges::minmax(values);
    yvo::qdigest<std::int64_t> expected;
    expected.set_bounds(low, high);
    for (const std::int64_t v : values)
        expected.nodes[expected.universe + static_cast<absl::uint128>(v - low)] += 1;
    expected.total = values.size();
    expected.compress();

    std::ranges::sort(values);
    std::vector<std::uint64_t> offsets;
    for (const std::int64_t v : values)
        offsets.push_back(static_cast<std::uint64_t>(v - low));
    yvo::qdigest<std::int64_t> digest;
    digest.set_bounds(low, high);
    digest.assign_sorted_offsets(offsets.data(), offsets.size());
    EXPECT_EQ(digest, expected) << what;
    return expected.nodes.size();
}

TEST(qdigest, sorted_offsets_make_the_digest_of_their_leaves)
{
    std::mt19937_64 rng{4};
    for (const std::int64_t width : {100, 5'000, 2'000'000'000}) {
        std::uniform_int_distribution<std::int64_t> value{-7, width - 8};
        std::vector<std::int64_t> values(30'000);
        for (std::int64_t & v : values)
            v = value(rng);
        expect_sorted_offsets_match_the_map(std::move(values), width);
    }
}

TEST(qdigest, many_leaves_enter_the_map_in_slot_order_and_make_the_same_digest)
{
    // Past 2^15 nodes the leaves enter the map run by run of its slots.
    std::mt19937_64 rng{6};
    std::uniform_int_distribution<std::int64_t> value{-1'000'000'000, 1'000'000'000};
    std::vector<std::int64_t> values(50'000);
    for (std::int64_t & v : values)
        v = value(rng);
    EXPECT_GT(expect_sorted_offsets_match_the_map(std::move(values), 50'000), std::size_t{1} << 15);
}

TEST(radix_sort, keys_of_every_width_sort_as_std_sort_does)
{
    std::mt19937_64 rng{8};
    // All zero, one digit, three digits, all 64 bits, and one wide key among
    // narrow ones.
    for (const std::uint64_t mask : {std::uint64_t{0}, std::uint64_t{0x7ff}, std::uint64_t{0x7fff'ffff},
                                     ~std::uint64_t{0}, std::uint64_t{0xff}}) {
        std::vector<std::uint64_t> keys(5'000);
        for (std::uint64_t & k : keys)
            k = rng() & mask;
        if (mask == 0xff) keys[1234] = std::uint64_t{1} << 63;
        std::vector<std::uint64_t> expected = keys;
        std::ranges::sort(expected);
        std::vector<std::uint64_t> scratch(keys.size());
        const std::uint64_t * sorted = yvo::radix_sort_keys(keys.data(), scratch.data(), keys.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sorted)) << mask;
    }
}

} // namespace YVO_FILE_ID
