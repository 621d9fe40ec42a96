#include "grouping_support.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/group_by/grouped_results.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace YVO_FILE_ID {

using grouping_support::at;
using grouping_support::bytes;
using grouping_support::function_of;
using grouping_support::make_column;
using yvo::aggregation_type;
using yvo::query::column_iterators;
using yvo::query::grouped_raw_results;
using yvo::query::detail::group_table;
using yvo::query::detail::grouped_key;
using yvo::query::detail::merge_results;
using yvo::query::detail::raw_group;

using sum_double = yvo::aggregation::accumulation_result<double>;

const raw_group hour_zero{at(0), {}};

// One table's value record over columns of one kind, and its groups.
struct table_groups
{
    column_iterators values;
    std::vector<std::shared_ptr<yvo::query::timestamped_column>> held;
    group_table groups;

    table_groups & value(std::uint64_t position, aggregation_type type, std::string table, std::string name,
                         yvo_query_result_value_type_t kind = yvo_query_result_double)
    {
        held.push_back(std::make_shared<yvo::query::timestamped_column>(kind));
        values.add(position, type,
                   function_of(yvo::aggregation_type::none, std::move(table), std::move(name)), *held.back());
        return *this;
    }
    // The group's slots, one per value column.
    table_groups & group(const raw_group & key, yvo::query::detail::group_slots slots)
    {
        groups.emplace(key, std::move(slots));
        return *this;
    }
};

yvo::query::detail::group_slots slots(std::initializer_list<yvo::aggregation::partial_result> results)
{
    return yvo::query::detail::group_slots(results);
}

// sum(v) of t1 (one value, 2.0) then of t2 (two values summing to 3.0),
// both in the first hour, the second table's positions shifted by `offset`.
grouped_raw_results file_two_sums(bool merge_tables, std::uint64_t offset)
{
    grouped_raw_results out;
    table_groups one;
    one.value(0, aggregation_type::sum, "t1", "v").group(hour_zero, slots({sum_double{1, 2.0}}));
    merge_results(one.values, 0, merge_tables, one.groups, out);
    table_groups two;
    two.value(0, aggregation_type::sum, "t2", "v").group(hour_zero, slots({sum_double{2, 3.0}}));
    merge_results(two.values, offset, merge_tables, two.groups, out);
    return out;
}

TEST(grouped_results, tables_merged_into_one_entry_under_multitables)
{
    const grouped_raw_results out = file_two_sums(true, 0);
    ASSERT_EQ(out.size(), 1u);
    const auto & [key, result] = *out.begin();
    EXPECT_EQ(key.column, "v");
    EXPECT_EQ(key.aggregation, aggregation_type::sum);
    EXPECT_EQ(result.identifier.qualifier, "$multitables");
    EXPECT_EQ(result.identifier.qualifier_id, yvo::query::reserved::table::multitables.id);
    EXPECT_EQ(result.kind, yvo_query_result_double);
    const auto & sum = std::get<sum_double>(result.partial.as_variant());
    EXPECT_EQ(sum.count, 3u);
    EXPECT_EQ(sum.value, 5.0);
}

TEST(grouped_results, offsets_keep_tables_apart_and_meeting_tables_become_multitables)
{
    const grouped_raw_results apart = file_two_sums(false, 1);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart.at(grouped_key{hour_zero, 0, aggregation_type::sum, "v"}).identifier.qualifier, "t1");
    EXPECT_EQ(apart.at(grouped_key{hour_zero, 1, aggregation_type::sum, "v"}).identifier.qualifier, "t2");

    // Without the offset the same function of two tables meets: the result
    // belongs to no single table any more.
    const grouped_raw_results met = file_two_sums(false, 0);
    ASSERT_EQ(met.size(), 1u);
    EXPECT_EQ(met.begin()->second.identifier.qualifier, "$multitables");
    EXPECT_EQ(std::get<sum_double>(met.begin()->second.partial.as_variant()).value, 5.0);
}

TEST(grouped_results, aggregations_of_one_column_stay_apart_and_empty_groups_give_nothing)
{
    grouped_raw_results out;
    table_groups t;
    t.value(0, aggregation_type::min, "t", "x").value(1, aggregation_type::max, "t", "x");
    t.group(hour_zero,
            slots({yvo::data_point<double>{at(1), 1.0, 1}, yvo::data_point<double>{at(2), 9.0, 1}}));
    t.group(raw_group{at(3600), {}}, {});
    merge_results(t.values, 0, false, t.groups, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<yvo::data_point<double>>(
                  out.at(grouped_key{hour_zero, 0, aggregation_type::min, "x"}).partial.as_variant())
                  .value,
              1.0);
    EXPECT_EQ(std::get<yvo::data_point<double>>(
                  out.at(grouped_key{hour_zero, 1, aggregation_type::max, "x"}).partial.as_variant())
                  .value,
              9.0);
}

TEST(grouped_results, output_kinds_and_string_results)
{
    auto ints = std::make_shared<std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>>>(
        std::initializer_list<std::int64_t>{1, 2});
    auto texts =
        std::make_shared<std::vector<yvo::shared_buffer, tbb::scalable_allocator<yvo::shared_buffer>>>();
    const yvo::shared_buffer hello = bytes("hello");
    texts->push_back(hello);
    const yvo::shared_buffer blob = bytes("blob");

    grouped_raw_results out;
    table_groups t;
    t.value(0, aggregation_type::array_accum, "t", "i", yvo_query_result_int64);
    t.value(1, aggregation_type::array_accum, "t", "s", yvo_query_result_string);
    t.value(2, aggregation_type::first, "t", "s", yvo_query_result_string);
    t.value(3, aggregation_type::first, "t", "b", yvo_query_result_blob);
    t.group(hour_zero, slots({yvo::data_array<std::int64_t>{at(1), ints, {}},
                              yvo::data_array<yvo::shared_buffer>{at(1), texts, {}},
                              yvo::data_point<yvo::shared_buffer>{at(1), hello, 1},
                              yvo::data_point<yvo::shared_buffer>{at(2), blob, 1}}));
    merge_results(t.values, 0, false, t.groups, out);

    const auto & gathered = out.at(grouped_key{hour_zero, 0, aggregation_type::array_accum, "i"});
    EXPECT_EQ(gathered.kind, yvo_query_result_array_int64);
    EXPECT_EQ(std::get<yvo::data_array<std::int64_t>>(gathered.partial.as_variant()).values, ints);

    const auto & strings = out.at(grouped_key{hour_zero, 1, aggregation_type::array_accum, "s"});
    EXPECT_EQ(strings.kind, yvo_query_result_array_string);
    const auto & string_array =
        std::get<yvo::data_array<yvo::aggregation::string_result>>(strings.partial.as_variant());
    ASSERT_EQ(string_array.values->size(), 1u);
    EXPECT_EQ((*string_array.values)[0].value, hello);
    EXPECT_EQ(string_array.timestamp, at(1));

    const auto & first_string = out.at(grouped_key{hour_zero, 2, aggregation_type::first, "s"});
    EXPECT_EQ(first_string.kind, yvo_query_result_string);
    const auto & text =
        std::get<yvo::data_point<yvo::aggregation::string_result>>(first_string.partial.as_variant());
    EXPECT_EQ(text.value.value, hello);
    EXPECT_EQ(text.timestamp, at(1));

    const auto & first_blob = out.at(grouped_key{hour_zero, 3, aggregation_type::first, "b"});
    EXPECT_EQ(first_blob.kind, yvo_query_result_blob);
    EXPECT_EQ(std::get<yvo::data_point<yvo::shared_buffer>>(first_blob.partial.as_variant()).value, blob);
}

TEST(grouped_results, grouped_kind_table)
{
    using yvo::query::detail::grouped_kind;
    const auto gathered = aggregation_type::array_accum;
    EXPECT_EQ(grouped_kind(yvo_query_result_double, gathered), yvo_query_result_array_double);
    EXPECT_EQ(grouped_kind(yvo_query_result_array_double, gathered), yvo_query_result_array_double);
    EXPECT_EQ(grouped_kind(yvo_query_result_blob, gathered), yvo_query_result_array_blob);
    EXPECT_EQ(grouped_kind(yvo_query_result_timestamp, gathered), yvo_query_result_array_timestamp);
    EXPECT_EQ(grouped_kind(yvo_query_result_array_int64, gathered), yvo_query_result_array_int64);
    EXPECT_EQ(grouped_kind(yvo_query_result_none, gathered), yvo_query_result_none);
    EXPECT_EQ(grouped_kind(yvo_query_result_array_string, gathered), yvo_query_result_array_string);
    EXPECT_EQ(grouped_kind(yvo_query_result_count, aggregation_type::count), yvo_query_result_count);
    EXPECT_EQ(grouped_kind(yvo_query_result_string, aggregation_type::count), yvo_query_result_string);
}

TEST(grouped_results, key_hash_follows_its_formula)
{
    const grouped_key key{raw_group{at(5, 6), {}}, 9, aggregation_type::sum, "price"};
    const auto mix = [](std::uint64_t h, std::uint64_t v) {
        return h ^ (v + 0x9e3779b9u + (h << 6) + (h >> 2));
    };
    const std::uint64_t x = mix(9 /* sum */, std::hash<std::string>{}("price"));
    const std::uint64_t y = mix(9 /* position */, x);
    EXPECT_EQ(grouped_key::hash{}(key), mix(raw_group::hash{}(key.group), y));
}

TEST(grouped_results, a_large_table_filed_unlooked_for_is_found_and_merged_into)
{
    // 3000 hours of sum(v): filed into empty results without look-ups, then
    // every entry found (also through a const reference), and a second table
    // over the same hours plus new ones merged in through the index, which
    // grows past its first size on the way.
    constexpr std::int64_t hours = 3000;
    table_groups one;
    one.value(0, aggregation_type::sum, "t1", "v");
    for (std::int64_t h = 0; h < hours; ++h)
        one.group(raw_group{at(h * 3600), {}}, slots({sum_double{1, static_cast<double>(h)}}));
    grouped_raw_results out;
    merge_results(one.values, 0, true, one.groups, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(hours));
    const grouped_raw_results & held = out;
    for (std::int64_t h = 0; h < hours; ++h) {
        const grouped_key key{raw_group{at(h * 3600), {}}, 0, aggregation_type::sum, "v"};
        ASSERT_NE(held.find(key), held.end()) << h;
        EXPECT_EQ(std::get<sum_double>(held.at(key).partial.as_variant()).value, static_cast<double>(h));
    }
    EXPECT_EQ(held.find(grouped_key{raw_group{at(1), {}}, 0, aggregation_type::sum, "v"}), held.end());
    EXPECT_THROW((void)held.at(grouped_key{hour_zero, 0, aggregation_type::sum, "w"}), std::out_of_range);

    table_groups two;
    two.value(0, aggregation_type::sum, "t2", "v");
    for (std::int64_t h = hours / 2; h < 2 * hours; ++h)
        two.group(raw_group{at(h * 3600), {}}, slots({sum_double{1, 1.0}}));
    merge_results(two.values, 0, true, two.groups, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(2 * hours));
    for (std::int64_t h = 0; h < 2 * hours; ++h) {
        const auto & sum = std::get<sum_double>(
            out.at(grouped_key{raw_group{at(h * 3600), {}}, 0, aggregation_type::sum, "v"})
                .partial.as_variant());
        const double expected = (h < hours ? static_cast<double>(h) : 0.0) + (h >= hours / 2 ? 1.0 : 0.0);
        EXPECT_EQ(sum.value, expected) << h;
        EXPECT_EQ(sum.count, (h < hours ? 1u : 0u) + (h >= hours / 2 ? 1u : 0u)) << h;
    }
}

} // namespace YVO_FILE_ID
