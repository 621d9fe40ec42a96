// The groups folded as replies come give, for every sequence of a group's
// entries, what the aggregation's own merge of the same entries in the same
// order gives: a compact state never changes an answer, only its cost.

#include "kernel/aggregators/aggregator.hpp"
#include "query/select/whole_range_accumulator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace yvo::query::detail {
namespace YVO_FILE_ID {

using namespace yvo::protocol::ts;
using aggregation::partial_result;

template <typename T> partial_result frequencies(std::vector<std::pair<T, std::uint64_t>> entries)
{
    frequency_map<T> map;
    for (auto & [value, count] : entries)
        map.counts.emplace(std::move(value), count);
    return map;
}

partial_result counted(std::uint64_t count)
{
    return aggregation::count_result{count};
}

// The values first, first + 1, ... of `count` values, each counted once.
partial_result int64_run(std::int64_t first, std::int64_t count)
{
    frequency_map<std::int64_t> map;
    for (std::int64_t v = first; v < first + count; ++v)
        map.counts.emplace(v, 1);
    return map;
}

constexpr auto held_small = static_cast<std::int64_t>(most_values_held_small);

struct fold_case
{
    std::string name;
    aggregation_type type;
    std::vector<partial_result> entries;
};

// The entries folded one after the other by the aggregation's merge.
partial_result merged_by_the_aggregation(aggregation_type type, const std::vector<partial_result> & entries)
{
    const auto aggregator = aggregation::make_aggregator(type);
    partial_result held = entries.front();
    for (std::size_t i = 1; i < entries.size(); ++i)
        held = aggregation::merge_results(aggregator, held, entries[i]);
    return held;
}

const shared_buffer older_ab = make_shared_buffer(slice{std::string_view{"ab"}});
const shared_buffer newer_ab = make_shared_buffer(slice{std::string_view{"ab"}});
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

std::vector<fold_case> fold_cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"counts", aggregation_type::count, {counted(1), counted(0), counted(5)}},
        {"an empty result gives way",
         aggregation_type::count,
         {partial_result{}, counted(2), partial_result{}}},
        {"a count that wraps", aggregation_type::count, {counted(most), counted(2)}},
        {"a count beside another kind",
         aggregation_type::count,
         {counted(2), yvo::data_point<std::int64_t>{{1, 0}, 3, 1}, counted(1)}},
        {"one value, then two",
         aggregation_type::distinct_count,
         {frequencies<std::int64_t>({{5, 1}}), frequencies<std::int64_t>({{5, 2}}),
          frequencies<std::int64_t>({{6, 1}}), frequencies<std::int64_t>({{5, 1}})}},
        {"two values at first",
         aggregation_type::histogram,
         {frequencies<std::int64_t>({{1, 1}, {2, 1}}), frequencies<std::int64_t>({{1, 4}})}},
        {"an empty map and a value counted 0 give way",
         aggregation_type::median,
         {frequencies<std::int64_t>({}), frequencies<std::int64_t>({{7, 0}}),
          frequencies<std::int64_t>({{7, 2}})}},
        {"counts of one value that wrap to 0",
         aggregation_type::distinct_count,
         {frequencies<std::int64_t>({{3, most}}), frequencies<std::int64_t>({{3, 1}}),
          frequencies<std::int64_t>({{3, 1}})}},
        {"every NaN its own value",
         aggregation_type::distinct_count,
         {frequencies<double>({{nan, 1}}), frequencies<double>({{nan, 1}})}},
        {"doubles and timestamps",
         aggregation_type::histogram,
         {frequencies<double>({{1.5, 1}}), frequencies<double>({{1.5, 1}}), frequencies<double>({{2.5, 1}})}},
        {"timestamps",
         aggregation_type::distinct_count,
         {frequencies<yvo::timespec>({{{1, 2}, 1}}), frequencies<yvo::timespec>({{{1, 2}, 3}})}},
        {"byte strings",
         aggregation_type::distinct_count,
         {frequencies<shared_buffer>({{older_ab, 1}}), frequencies<shared_buffer>({{newer_ab, 2}}),
          frequencies<shared_buffer>({{shared_buffer{}, 1}})}},
        {"a few values, merged into more",
         aggregation_type::distinct_count,
         {int64_run(1, 2), int64_run(2, 2), int64_run(4, 3), frequencies<std::int64_t>({{1, 4}})}},
        {"exactly as many values as are held small",
         aggregation_type::histogram,
         {int64_run(0, held_small / 2), int64_run(held_small / 2, held_small / 2), int64_run(0, held_small)}},
        {"one value more than are held small",
         aggregation_type::distinct_count,
         {int64_run(0, held_small), int64_run(held_small, 1), int64_run(0, 3)}},
        {"one more in the first entry",
         aggregation_type::median,
         {int64_run(0, held_small + 1), int64_run(5, 2)}},
        {"small, then large, then small",
         aggregation_type::distinct_count,
         {int64_run(0, 3), int64_run(2, 40), int64_run(100, 2)}},
        {"small merged into a smaller one",
         aggregation_type::histogram,
         {int64_run(0, 5), frequencies<std::int64_t>({{4, 2}, {9, 1}}), frequencies<std::int64_t>({{9, 3}})}},
        {"many values from the first",
         aggregation_type::distinct_count,
         {int64_run(0, 1'000), int64_run(500, 1'000), int64_run(0, 2)}},
        {"values counted 0 beside others",
         aggregation_type::distinct_count,
         {frequencies<std::int64_t>({{7, 0}, {8, 1}}), frequencies<std::int64_t>({{7, 2}, {9, 0}}),
          frequencies<std::int64_t>({{7, 0}, {8, 0}}), frequencies<std::int64_t>({{10, 1}})}},
        {"counts of few values that wrap to 0",
         aggregation_type::histogram,
         {frequencies<std::int64_t>({{1, most}, {2, 1}}), frequencies<std::int64_t>({{1, 1}, {2, most}}),
          frequencies<std::int64_t>({{1, 1}, {3, 1}}), frequencies<std::int64_t>({{2, 1}})}},
        {"a few doubles with NaNs",
         aggregation_type::distinct_count,
         {frequencies<double>({{nan, 1}, {1.5, 1}}), frequencies<double>({{nan, 1}, {1.5, 2}, {2.5, 1}}),
          frequencies<double>({{nan, 2}})}},
        {"a few timestamps",
         aggregation_type::median,
         {frequencies<yvo::timespec>({{{1, 2}, 1}, {{1, 3}, 1}}), frequencies<yvo::timespec>({{{1, 2}, 3}})}},
        {"a few byte strings",
         aggregation_type::distinct_count,
         {frequencies<shared_buffer>({{older_ab, 1}, {make_shared_buffer(slice{std::string_view{"c"}}), 1}}),
          frequencies<shared_buffer>({{newer_ab, 2}, {shared_buffer{}, 1}})}},
        {"maps of another kind",
         aggregation_type::distinct_count,
         {frequencies<std::int64_t>({{1, 1}}), frequencies<double>({{1.0, 1}}),
          frequencies<std::int64_t>({{1, 1}})}},
    };
}

// The group's one entry of the folded map.
partial_result folded(aggregation_type type, const std::vector<partial_result> & entries)
{
    memory_arena arena;
    whole_range_accumulator accumulator{type, arena};
    std::int64_t shard = 0;
    for (const auto & entry : entries) {
        partial_result copy = entry;
        accumulator.take(aggregated_result_key<std::int64_t>{{86'400 * shard++, 0}, 42}, std::move(copy));
    }
    const auto merged = accumulator.merged();
    const auto & groups = std::get<aggregated_result_ordered<std::int64_t>>(merged);
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups.begin()->first.timestamp.is_null());
    EXPECT_EQ(groups.begin()->first.value, 42);
    return groups.begin()->second;
}

TEST(whole_range_accumulator, folds_as_the_aggregation_merges)
{
    for (const auto & one : fold_cases()) {
        SCOPED_TRACE(one.name);
        const partial_result expected = merged_by_the_aggregation(one.type, one.entries);
        const partial_result got = folded(one.type, one.entries);
        ASSERT_EQ(got.index(), expected.index());
        // A NaN key never equals itself: the maps of NaNs compare by size.
        if (const auto * doubles = std::get_if<frequency_map<double>>(&expected.as_variant())) {
            const auto & held = std::get<frequency_map<double>>(got.as_variant());
            EXPECT_EQ(held.counts.size(), doubles->counts.size());
            EXPECT_EQ(held.count(), doubles->count());
            continue;
        }
        EXPECT_EQ(got, expected);
    }
}

// Of two equal values the newer one's stays, as the merge of two maps of
// one value keeps it: the sign of a zero, the buffer of a byte string.
TEST(whole_range_accumulator, the_newer_of_equal_values_stays)
{
    const auto zero = folded(aggregation_type::histogram,
                             {frequencies<double>({{0.0, 1}}), frequencies<double>({{-0.0, 2}})});
    const auto & zeros = std::get<frequency_map<double>>(zero.as_variant()).counts;
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_TRUE(std::signbit(zeros.begin()->first));
    EXPECT_EQ(zeros.begin()->second, 3u);
    const auto expected = merged_by_the_aggregation(
        aggregation_type::histogram, {frequencies<double>({{0.0, 1}}), frequencies<double>({{-0.0, 2}})});
    EXPECT_TRUE(std::signbit(std::get<frequency_map<double>>(expected.as_variant()).counts.begin()->first));

    const auto bytes =
        folded(aggregation_type::distinct_count,
               {frequencies<shared_buffer>({{older_ab, 1}}), frequencies<shared_buffer>({{newer_ab, 1}})});
    const auto & buffers = std::get<frequency_map<shared_buffer>>(bytes.as_variant()).counts;
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers.begin()->first.get(), newer_ab.get());
}

// Of equal values in maps of several, the one of the map that holds more
// stays, the newer one's where both hold as many, as the map merge copies
// that map: the sign of a zero, the buffer of a byte string.
TEST(whole_range_accumulator, the_value_of_the_larger_map_stays)
{
    struct zero_case
    {
        std::string name;
        std::vector<partial_result> entries;
    };
    const std::vector<zero_case> cases{
        {"the newer one larger",
         {frequencies<double>({{0.0, 1}, {2.0, 1}}), frequencies<double>({{-0.0, 1}, {3.0, 1}, {4.0, 1}})}},
        {"the older one larger",
         {frequencies<double>({{0.0, 1}, {2.0, 1}, {3.0, 1}}), frequencies<double>({{-0.0, 1}})}},
        {"as many in both",
         {frequencies<double>({{0.0, 1}, {2.0, 1}}), frequencies<double>({{-0.0, 1}, {5.0, 1}})}},
        {"one value, then two",
         {frequencies<double>({{-0.0, 1}}), frequencies<double>({{0.0, 1}, {5.0, 1}})}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.name);
        const auto expected = merged_by_the_aggregation(aggregation_type::histogram, one.entries);
        const auto got = folded(aggregation_type::histogram, one.entries);
        const auto & expected_counts = std::get<frequency_map<double>>(expected.as_variant()).counts;
        const auto & got_counts = std::get<frequency_map<double>>(got.as_variant()).counts;
        EXPECT_EQ(got_counts, expected_counts);
        ASSERT_EQ(got_counts.count(0.0), 1u);
        EXPECT_EQ(std::signbit(got_counts.find(0.0)->first), std::signbit(expected_counts.find(0.0)->first));
    }

    const shared_buffer other = make_shared_buffer(slice{std::string_view{"x"}});
    const auto bytes =
        folded(aggregation_type::distinct_count, {frequencies<shared_buffer>({{older_ab, 1}, {other, 1}}),
                                                  frequencies<shared_buffer>({{newer_ab, 1}})});
    const auto & buffers = std::get<frequency_map<shared_buffer>>(bytes.as_variant()).counts;
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers.find(older_ab)->first.get(), older_ab.get());
}

// Many groups of both forms: each keeps its own state, its key is the
// accumulator's copy, and the merged map is in key order.
TEST(whole_range_accumulator, many_groups_in_key_order_with_keys_of_their_own)
{
    memory_arena arena;
    whole_range_accumulator accumulator{aggregation_type::distinct_count, arena};
    accumulator.expect_kind(1);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back("key" + std::to_string((i * 37) % 200));
    for (std::int64_t shard = 0; shard < 3; ++shard)
        for (const auto & name : names) {
            std::string network = name;
            const std::int64_t value = name.size() % 2 == 0 && shard == 2 ? 9 : 1;
            accumulator.take(aggregated_result_key<slice>{{shard, 0}, slice{network}},
                             frequencies<std::int64_t>({{value, 1}}));
            network.assign(network.size(), 'z');
        }
    const auto merged = accumulator.merged();
    const auto & groups = std::get<aggregated_result_ordered<slice>>(merged);
    ASSERT_EQ(groups.size(), 200u);
    std::string previous;
    for (const auto & [key, value] : groups) {
        const std::string name{key.value.as_string_view()};
        EXPECT_LT(previous, name);
        previous = name;
        const auto & counts = std::get<frequency_map<std::int64_t>>(value.as_variant()).counts;
        EXPECT_EQ(counts.size(), name.size() % 2 == 0 ? 2u : 1u) << name;
        EXPECT_EQ(counts.at(1), name.size() % 2 == 0 ? 2u : 3u) << name;
    }
}

// A group of up to most_values_held_small values keeps them in its state,
// not in a map, and goes over to the whole result once it holds more.
TEST(whole_range_accumulator, few_values_are_held_in_the_state)
{
    const auto forms = compact_forms_of(aggregation_type::distinct_count);
    auto held = compact_form_of(forms, int64_run(0, 3));
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(std::holds_alternative<few_value_counts<std::int64_t>>(*held));
    const auto one = compact_form_of(forms, int64_run(9, 1));
    EXPECT_TRUE(std::holds_alternative<one_value_count<std::int64_t>>(*one));
    EXPECT_FALSE(compact_form_of(forms, int64_run(0, held_small + 1)).has_value());

    EXPECT_TRUE(fold_compact(*held, int64_run(3, held_small - 3)));
    const auto & few = std::get<few_value_counts<std::int64_t>>(*held);
    EXPECT_EQ(few.entries().size(), most_values_held_small);
    EXPECT_FALSE(fold_compact(*held, int64_run(held_small, 1)));
    EXPECT_EQ(std::get<few_value_counts<std::int64_t>>(*held).entries().size(), most_values_held_small);
    const auto expanded = expand_compact(std::move(*held));
    const auto & counts = std::get<frequency_map<std::int64_t>>(expanded.as_variant()).counts;
    EXPECT_EQ(counts.size(), most_values_held_small);
}

// A function without an entry keeps its key kind, and a later map of
// another kind is refused as the merge of two such maps refuses it.
TEST(whole_range_accumulator, the_key_kind_of_no_entries_stands)
{
    memory_arena arena;
    whole_range_accumulator accumulator{aggregation_type::count, arena};
    accumulator.expect_kind(3);
    EXPECT_THROW(accumulator.expect_kind(2), std::bad_variant_access);
    EXPECT_THROW(accumulator.take(aggregated_result_key<double>{{0, 0}, 1.0}, counted(1)),
                 std::bad_variant_access);
    const auto merged = accumulator.merged();
    ASSERT_TRUE(std::holds_alternative<aggregated_result_ordered<std::int64_t>>(merged));
    EXPECT_TRUE(std::get<aggregated_result_ordered<std::int64_t>>(merged).empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::detail
