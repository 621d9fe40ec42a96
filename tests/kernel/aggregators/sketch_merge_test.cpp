#include "kernel/aggregators/aggregator.hpp"
#include "kernel/aggregators/bucket_statistic.hpp"
#include "records/aggregation/final_result.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace yvo::aggregation {
namespace YVO_FILE_ID {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

template <typename T> frequency_map<T> fm(std::initializer_list<std::pair<const T, std::uint64_t>> entries)
{
    frequency_map<T> map;
    for (const auto & entry : entries)
        map.counts.insert(entry);
    return map;
}

template <typename T> kernel::column<T> column_of(std::vector<T> values)
{
    kernel::column<T> c;
    for (std::size_t i = 0; i < values.size(); ++i)
        c.timestamps.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i)});
    c.values.assign(values.begin(), values.end());
    return c;
}

template <typename T> partial_result bucket(const std::vector<T> & values)
{
    const auto c = column_of(values);
    return kernel::bucket_statistic(histogram_aggregator{}, c, c.timestamps.begin(), c.timestamps.end());
}

TEST(frequency_map_merge, adds_counts_and_keeps_the_larger_maps_keys)
{
    const auto merged = yvo::merge(fm<double>({{1.0, 2}, {2.0, 1}}), fm<double>({{2.0, 3}}));
    EXPECT_EQ(merged, fm<double>({{1.0, 2}, {2.0, 4}}));
    EXPECT_EQ(merged.count(), 6u);

    // Equal sizes: the second argument's key object stays.
    const auto zero = yvo::merge(fm<double>({{+0.0, 2}}), fm<double>({{-0.0, 3}}));
    ASSERT_EQ(zero.counts.size(), 1u);
    EXPECT_TRUE(std::signbit(zero.counts.begin()->first));
    EXPECT_EQ(zero.count(), 5u);

    const auto nans = yvo::merge(fm<double>({{nan, 1}}), fm<double>({{nan, 1}}));
    EXPECT_EQ(nans.counts.size(), 2u);
    EXPECT_EQ(nans.count(), 2u);

    EXPECT_EQ(yvo::merge(frequency_map<double>{}, frequency_map<double>{}).count(), 0u);
    const auto some = fm<std::int64_t>({{1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(yvo::merge(some, {}), some);
    EXPECT_EQ(yvo::merge({}, some), some);
    EXPECT_EQ(yvo::merge(fm<std::int64_t>({{5, 2}}), fm<std::int64_t>({{5, 3}, {7, 1}})),
              fm<std::int64_t>({{5, 5}, {7, 1}}));

    // Nanoseconds alone tell timestamps apart.
    EXPECT_EQ(yvo::merge(fm<yvo::timespec>({{{1, 1}, 1}}), fm<yvo::timespec>({{{1, 2}, 1}})).counts.size(),
              2u);
}

TEST(frequency_map_merge, blob_keys_compare_by_bytes)
{
    const auto abc = make_shared_buffer(yvo::slice{std::string_view{"abc"}});
    const auto abc2 = make_shared_buffer(yvo::slice{std::string_view{"abc"}});
    const auto ab = make_shared_buffer(yvo::slice{std::string_view{"ab"}});
    const auto empty1 = std::make_shared<const yvo::buffer>();
    const auto empty2 = std::make_shared<const yvo::buffer>();
    const auto merged = yvo::merge(fm<shared_buffer>({{abc, 1}, {ab, 1}, {empty1, 1}}),
                                   fm<shared_buffer>({{abc2, 2}, {empty2, 2}, {shared_buffer{}, 1}}));
    EXPECT_EQ(merged.counts.size(), 4u);
    EXPECT_EQ(merged.counts.at(abc), 3u);
    EXPECT_EQ(merged.counts.at(empty2), 3u);
    EXPECT_EQ(merged.counts.at(shared_buffer{}), 1u);
}

TEST(histogram_bucket, counts_values_and_skips_nulls)
{
    EXPECT_EQ(bucket<double>({1.0, nan, 1.0, 2.0}), partial_result{fm<double>({{1.0, 2}, {2.0, 1}})});
    EXPECT_EQ(bucket<std::int64_t>({int64_min, int64_min}), partial_result{frequency_map<std::int64_t>{}});
    EXPECT_EQ(bucket<std::int64_t>({}), partial_result{frequency_map<std::int64_t>{}});
    EXPECT_EQ(bucket<yvo::timespec>({{int64_min, 0}, yvo::timespec::null()}),
              partial_result{fm<yvo::timespec>({{{int64_min, 0}, 1}})});

    const std::string_view text = "xyz";
    const auto blobs = bucket<yvo::slice>({yvo::slice{text}, yvo::slice{}, yvo::slice{text}});
    const auto & map = std::get<frequency_map<shared_buffer>>(blobs.as_variant());
    ASSERT_EQ(map.counts.size(), 1u);
    // The key owns a copy of the bytes.
    EXPECT_NE(map.counts.begin()->first->data(), reinterpret_cast<const std::uint8_t *>(text.data()));
    EXPECT_EQ(map.counts.begin()->second, 2u);
}

TEST(histogram_merge, follows_the_rule_and_skips_empty_maps)
{
    const histogram_aggregator h;
    const partial_result doubles{fm<double>({{1.0, 1}})};
    const partial_result longs{fm<std::int64_t>({{1, 1}})};
    EXPECT_EQ(h.merge_results(doubles, longs).index(), 2u);
    EXPECT_EQ(h.merge_results(longs, doubles).index(), 2u);
    EXPECT_EQ(h.merge_results(partial_result{frequency_map<double>{}}, partial_result{}),
              partial_result{frequency_map<double>{}});
    EXPECT_EQ(h.merge_results(partial_result{}, partial_result{}).index(), 0u);
    EXPECT_EQ(h.merge_results(partial_result{}, doubles), doubles);
    EXPECT_EQ(h.merge_results(partial_result{count_result{1}}, partial_result{count_result{1}}).index(), 2u);
    EXPECT_EQ(h.merge_results(partial_result{}, partial_result{data_point<double>{{1, 0}, 1.0, 1}}).index(),
              2u);

    const partial_result two{fm<double>({{2.0, 1}})};
    EXPECT_EQ(h.merge_results(partial_result{frequency_map<double>{}}, two), two);
    EXPECT_EQ(h.merge_results(partial_result{fm<double>({{3.0, 0}})}, two), two);
    EXPECT_EQ(h.merge_results(partial_result{fm<std::int64_t>({{5, 2}})},
                              partial_result{fm<std::int64_t>({{5, 3}, {7, 1}})}),
              partial_result{fm<std::int64_t>({{5, 5}, {7, 1}})});
}

qdigest<std::int64_t> digest_of(std::initializer_list<std::pair<std::int64_t, std::uint64_t>> values)
{
    std::int64_t lo = values.begin()->first;
    std::int64_t hi = lo;
    for (const auto & [v, n] : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    qdigest<std::int64_t> d;
    d.set_bounds(lo, hi);
    for (const auto & [v, n] : values) {
        d.nodes[d.universe + static_cast<absl::uint128>(v - d.base)] += n;
        d.total += n;
    }
    return d;
}

std::uint64_t node_sum(const qdigest<std::int64_t> & d)
{
    std::uint64_t sum = 0;
    for (const auto & [id, count] : d.nodes) {
        EXPECT_GE(id, absl::uint128{1});
        EXPECT_LT(id, d.universe * 2);
        sum += count;
    }
    return sum;
}

TEST(qdigest_merge, rebases_leaves_and_adds_counts)
{
    const auto five = digest_of({{5, 2}});
    const auto ten = digest_of({{10, 3}});
    for (const bool swap : {false, true}) {
        qdigest<std::int64_t> m{swap ? ten : five};
        m.unconditional_merge(swap ? five : ten);
        EXPECT_EQ(m.min, 5);
        EXPECT_EQ(m.max, 10);
        EXPECT_EQ(m.base, 5);
        EXPECT_EQ(m.range, 6);
        EXPECT_EQ(m.universe, 8u);
        EXPECT_EQ(m.total, 5u);
        ASSERT_EQ(m.nodes.size(), 2u);
        EXPECT_EQ(m.nodes.at(8), 2u);
        EXPECT_EQ(m.nodes.at(13), 3u);
    }

    const partial_result merged =
        qdigest_aggregator{}.merge_results(partial_result{five}, partial_result{ten});
    final_result median;
    ASSERT_FALSE(final_transform(merged, aggregation_type::approximate_median, median));
    EXPECT_EQ(std::get<int_result_t>(median.value).int_value, 10);

    // With a copy of itself every count doubles and the ids stay.
    auto self = digest_of({{1, 1}, {2, 2}, {300, 1}});
    const auto before = self;
    self.unconditional_merge(self);
    EXPECT_EQ(self.total, 8u);
    for (const auto & [id, count] : before.nodes)
        EXPECT_EQ(self.nodes.at(id), 2 * count);
}

TEST(qdigest_merge, inner_nodes_move_to_the_deepest_covering_node)
{
    // 0..299 once each: compresses into inner nodes.
    qdigest<std::int64_t> wide;
    wide.set_bounds(0, 299);
    for (std::int64_t v = 0; v < 300; ++v)
        wide.nodes[wide.universe + static_cast<absl::uint128>(v)] += 1;
    wide.total = 300;
    wide.compression = 0.1;
    wide.compress();
    ASSERT_LT(wide.nodes.size(), 300u);

    auto low = digest_of({{-1000, 4}});
    low.unconditional_merge(wide);
    EXPECT_EQ(low.min, -1000);
    EXPECT_EQ(low.total, 304u);
    EXPECT_EQ(node_sum(low), 304u);
    // Every count still stands for keys inside the run of its node.
    for (const auto & frame : low.get_sorted_nodes()) {
        if (frame.lower == -1000 && frame.upper == -1000) continue;
        EXPECT_LE(frame.lower, 299);
        EXPECT_GE(frame.upper, 0);
    }

    // Into the wide one, the other way round.
    auto copy = wide;
    copy.unconditional_merge(digest_of({{-1000, 4}}));
    EXPECT_EQ(node_sum(copy), 304u);
}

TEST(qdigest_merge, doubles_land_by_their_value)
{
    qdigest<double> a;
    a.set_bounds(0.0, 0.0);
    a.nodes[1] = 1;
    a.total = 1;
    qdigest<double> b;
    b.set_bounds(0.5, 0.5);
    b.nodes[1] = 2;
    b.total = 2;
    a.unconditional_merge(b);
    EXPECT_EQ(a.universe, 64u);
    EXPECT_EQ(a.nodes.at(64 + 50), 2u);
    EXPECT_EQ(a.nodes.at(64), 1u);
}

TEST(qdigest_compress, folds_small_sibling_pairs_only)
{
    // 400 keys; 4 + 6 fold under threshold 10 of total 1000, 5 + 6 do not.
    qdigest<std::int64_t> d;
    d.set_bounds(0, 399);
    const absl::uint128 u = d.universe;
    d.nodes[u + 0] = 4;
    d.nodes[u + 1] = 6;
    d.nodes[u + 2] = 5;
    d.nodes[u + 3] = 6;
    d.nodes[u + 399] = 979;
    d.total = 1000;
    d.compress();
    EXPECT_EQ(d.nodes.at(u / 2), 10u);
    EXPECT_EQ(d.nodes.at(u + 2), 5u);
    EXPECT_EQ(d.nodes.at(u + 3), 6u);
    EXPECT_EQ(node_sum(d), 1000u);

    qdigest<std::int64_t> exact;
    exact.set_bounds(0, 255);
    for (int v = 0; v < 256; ++v)
        exact.nodes[exact.universe + static_cast<absl::uint128>(v)] = 1;
    exact.total = 256;
    exact.compression = 1.0;
    exact.compress();
    EXPECT_EQ(exact.nodes.size(), 256u);
}

TEST(qdigest_merge_rule, digests_merge_and_everything_else_is_invalid)
{
    const qdigest_aggregator q;
    const partial_result ints{digest_of({{1, 1}})};
    qdigest<double> dd;
    dd.set_bounds(1.0, 1.0);
    dd.nodes[1] = 1;
    dd.total = 1;
    const partial_result doubles{dd};
    EXPECT_EQ(q.merge_results(ints, doubles).index(), 2u);
    EXPECT_EQ(q.merge_results(doubles, ints).index(), 2u);
    EXPECT_EQ(q.merge_results(partial_result{}, ints), ints);
    EXPECT_EQ(q.merge_results(ints, partial_result{}), ints);
    EXPECT_EQ(q.merge_results(ints, partial_result{invalid_result{}}).index(), 2u);
    EXPECT_EQ(q.merge_results(partial_result{invalid_result{}}, partial_result{}).index(), 2u);
    EXPECT_EQ(q.merge_results(partial_result{tdigest{}}, partial_result{tdigest{}}).index(), 2u);

    // A digest without values gives way to the other, even an empty one.
    const partial_result none{qdigest<std::int64_t>{}};
    EXPECT_EQ(q.merge_results(none, ints), ints);
    EXPECT_EQ(q.merge_results(none, none), none);

    // Equal node counts copy the left digest, with its compression.
    auto left = digest_of({{1, 1}});
    left.compression = 0.5;
    auto right = digest_of({{2, 1}});
    right.compression = 0.25;
    const auto tie = std::get<qdigest<std::int64_t>>(
        q.merge_results(partial_result{left}, partial_result{right}).as_variant());
    EXPECT_EQ(tie.compression, 0.5);
    auto bigger = digest_of({{2, 1}, {3, 1}});
    bigger.compression = 0.25;
    const auto more = std::get<qdigest<std::int64_t>>(
        q.merge_results(partial_result{left}, partial_result{bigger}).as_variant());
    EXPECT_EQ(more.compression, 0.25);
    EXPECT_EQ(more.total, 3u);

    // The empty digest's median is null.
    final_result median;
    ASSERT_FALSE(final_transform(none, aggregation_type::approximate_median, median));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(median.value));
}

} // namespace YVO_FILE_ID
} // namespace yvo::aggregation
