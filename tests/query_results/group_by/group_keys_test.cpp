#include "grouping_support.hpp"

#include "errors/api_exception.hpp"
#include "query_results/group_by/make_group.hpp"
#include "query_results/group_by/time_bucket.hpp"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace YVO_FILE_ID {

using grouping_support::at;
using grouping_support::bytes;
using grouping_support::clause_of;
using grouping_support::hours;
using grouping_support::make_column;
using yvo::aggregation::values_tuple;
using yvo::query::column_iterators;
using yvo::query::make_group;
using yvo::query::detail::raw_group;

std::vector<std::uint8_t> bytes_of(const values_tuple & tuple)
{
    return {tuple.data(), tuple.data() + tuple.length()};
}

TEST(group_keys, key_values_encode_in_cursor_order_and_advance_every_cursor)
{
    auto ints = make_column<std::int64_t>(yvo_query_result_int64, {{at(1), 7}, {at(2), 8}});
    auto doubles = make_column<double>(yvo_query_result_double, {{at(1), 1.5}, {at(2), -0.0}});
    auto times = make_column<yvo::timespec>(yvo_query_result_timestamp, {{at(1), at(1, 2)}, {at(2), at(3)}});
    column_iterators keys;
    keys.add(0, yvo::aggregation_type::none, *ints);
    keys.add(1, yvo::aggregation_type::none, *doubles);
    keys.add(2, yvo::aggregation_type::none, *times);
    yvo::memory_arena arena;
    const auto clause = clause_of(3);

    const values_tuple first = make_group(arena, clause, keys);
    ASSERT_EQ(first.length(), 40u);
    const std::vector<std::uint8_t> head{0x28, 0, 0, 0, 3, 2, 7};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), first.data()));
    const values_tuple second = make_group(arena, clause, keys);
    EXPECT_FALSE(first == second);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(keys.begins[i], keys.ends[i]) << i;
}

// The fixed-width walk writes on the stack what make_group writes into the
// arena, byte for byte, and moves the cursors the same way.
TEST(group_keys, fixed_width_keys_encode_as_make_group_does)
{
    auto ints = make_column<std::int64_t>(yvo_query_result_int64,
                                          {{at(1), 7}, {at(2), std::numeric_limits<std::int64_t>::min()}});
    auto doubles = make_column<double>(yvo_query_result_double,
                                       {{at(1), -0.0}, {at(2), std::numeric_limits<double>::quiet_NaN()}});
    auto times = make_column<yvo::timespec>(yvo_query_result_timestamp, {{at(1), at(-5, 3)}, {at(2), at(3)}});
    auto blobs =
        make_column<yvo::shared_buffer>(yvo_query_result_blob, {{at(1), bytes("ab")}, {at(2), bytes("")}});
    const std::vector<std::vector<const yvo::query::timestamped_column *>> layouts{
        {ints.get()}, {doubles.get()}, {times.get()}, {times.get(), ints.get(), doubles.get()}};
    for (const auto & layout : layouts) {
        column_iterators arena_keys;
        for (std::size_t i = 0; i < layout.size(); ++i)
            arena_keys.add(i, yvo::aggregation_type::none, *layout[i]);
        column_iterators stack_keys = arena_keys;
        const auto clause = clause_of(layout.size());
        ASSERT_TRUE(yvo::query::has_fixed_width_keys(clause, stack_keys));
        yvo::memory_arena arena;
        for (int row = 0; row < 2; ++row) {
            std::uint8_t stack[yvo::query::fixed_group_bytes];
            const values_tuple expected = make_group(arena, clause, arena_keys);
            const values_tuple written = yvo::query::make_fixed_group(stack, stack_keys);
            EXPECT_EQ(bytes_of(written), bytes_of(expected)) << layout.size() << " keys, row " << row;
            EXPECT_EQ(raw_group::hash{}(raw_group{at(1), written}),
                      raw_group::hash{}(raw_group{at(1), expected}));
        }
        for (std::size_t i = 0; i < layout.size(); ++i)
            EXPECT_EQ(stack_keys.begins[i], stack_keys.ends[i]) << i;
    }
    column_iterators variable;
    variable.add(0, yvo::aggregation_type::none, *ints);
    variable.add(1, yvo::aggregation_type::none, *blobs);
    EXPECT_FALSE(yvo::query::has_fixed_width_keys(clause_of(2), variable));
    EXPECT_FALSE(yvo::query::has_fixed_width_keys(yvo::query::group_clause{}, column_iterators{}));
}

TEST(group_keys, blob_keys_carry_their_length_and_empty_blobs_meet)
{
    auto blobs = make_column<yvo::shared_buffer>(
        yvo_query_result_blob, {{at(1), bytes("ab")}, {at(2), bytes("")}, {at(3), yvo::shared_buffer{}}});
    column_iterators keys;
    keys.add(0, yvo::aggregation_type::none, *blobs);
    yvo::memory_arena arena;
    const auto clause = clause_of(1);
    EXPECT_EQ(bytes_of(make_group(arena, clause, keys)),
              (std::vector<std::uint8_t>{0x0C, 0, 0, 0, 1, 4, 2, 0, 0, 0, 'a', 'b'}));
    EXPECT_TRUE(make_group(arena, clause, keys) == make_group(arena, clause, keys));
}

TEST(group_keys, no_key_column_in_the_clause_gives_no_key_and_moves_nothing)
{
    auto ints = make_column<std::int64_t>(yvo_query_result_int64, {{at(1), 7}});
    column_iterators keys;
    keys.add(0, yvo::aggregation_type::none, *ints);
    yvo::memory_arena arena;
    EXPECT_TRUE(make_group(arena, clause_of(0), keys).empty());
    EXPECT_EQ(keys.begins[0], yvo::query::cbegin_result_column(ints->storage));
    EXPECT_EQ(arena.blocks(), nullptr);

    // Key columns named but none found: the 5-byte key of no values.
    column_iterators none_found;
    EXPECT_EQ(bytes_of(make_group(arena, clause_of(2), none_found)),
              (std::vector<std::uint8_t>{5, 0, 0, 0, 0}));
}

TEST(group_keys, keys_the_format_cannot_hold_are_refused_as_query_errors)
{
    auto arrays = std::make_shared<yvo::query::timestamped_column>(yvo_query_result_array_double);
    std::get<yvo::detail::result_column_storage<yvo::query::result_array<double>>>(arrays->storage)
        .push_back(at(1), std::make_shared<const std::vector<double>>(1, 2.0));
    auto ints = make_column<std::int64_t>(yvo_query_result_int64, {{at(1), 7}});
    // 255 keys of one shared 20 MiB blob: more than 2^32 key bytes, while
    // the test holds the blob once.
    auto big = std::make_shared<yvo::buffer>();
    big->resize((std::size_t{1} << 24) + (std::size_t{1} << 22));
    auto blobs = make_column<yvo::shared_buffer>(yvo_query_result_blob, {{at(1), yvo::shared_buffer{big}}});

    const std::pair<const yvo::query::timestamped_column *, int> cases[] = {
        {arrays.get(), 1}, {ints.get(), 256}, {blobs.get(), 255}};
    for (const auto & [key_column, count] : cases) {
        column_iterators keys;
        for (int i = 0; i < count; ++i)
            keys.add(i, yvo::aggregation_type::none, *key_column);
        yvo::memory_arena arena;
        try {
            make_group(arena, clause_of(1), keys);
            ADD_FAILURE() << count << " key columns of kind " << key_column->value_type << " were encoded";
        } catch (const yvo::api_exception & e) {
            EXPECT_EQ(e.code(), yvo_e_invalid_query);
        }
        EXPECT_EQ(arena.blocks(), nullptr);
    }
}

TEST(group_keys, doubles_group_by_bit_pattern)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto doubles = make_column<double>(yvo_query_result_double,
                                       {{at(1), 0.0}, {at(2), -0.0}, {at(3), nan}, {at(4), nan}});
    column_iterators keys;
    keys.add(0, yvo::aggregation_type::none, *doubles);
    yvo::memory_arena arena;
    const auto clause = clause_of(1);
    const values_tuple plus_zero = make_group(arena, clause, keys);
    const values_tuple minus_zero = make_group(arena, clause, keys);
    const values_tuple nan_one = make_group(arena, clause, keys);
    const values_tuple nan_two = make_group(arena, clause, keys);
    EXPECT_FALSE(plus_zero == minus_zero);
    EXPECT_TRUE(nan_one == nan_two);
}

TEST(group_keys, raw_group_hash_follows_its_formula_and_equality_reads_bytes)
{
    yvo::memory_arena arena;
    yvo::aggregation::key_values values;
    values.emplace_back(std::int64_t{42});
    values_tuple key;
    ASSERT_EQ(key.set_values(arena, values), values_tuple::encode_status::ok);

    const raw_group group{at(100, 7), key};
    std::uint64_t h = 100;
    h ^= 7 + 0x9e3779b9u + (h << 6) + (h >> 2);
    h ^= XXH3_64bits(key.data(), key.length()) + 0x9e3779b9u + (h << 6) + (h >> 2);
    EXPECT_EQ(raw_group::hash{}(group), h);

    std::uint64_t keyless = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    keyless ^= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min()) + 0x9e3779b9u +
               (keyless << 6) + (keyless >> 2);
    keyless ^= XXH3_64bits(nullptr, 0) + 0x9e3779b9u + (keyless << 6) + (keyless >> 2);
    EXPECT_EQ(raw_group::hash{}(raw_group{}), keyless);

    values_tuple copy;
    ASSERT_EQ(copy.set_values(arena, values), values_tuple::encode_status::ok);
    EXPECT_NE(copy.data(), key.data());
    EXPECT_EQ(group, (raw_group{at(100, 7), copy}));
    EXPECT_NE(group, (raw_group{at(100, 8), copy}));
    EXPECT_NE(group, (raw_group{at(100, 7), {}}));
}

struct bucket_case
{
    yvo::timespec t;
    yvo::time::duration duration;
    yvo::timespec start;
    yvo::timespec bucket;
    yvo::timespec end;
};

TEST(group_keys, buckets_lie_on_the_grid_through_the_clause_start)
{
    const auto nine_thirty = at(9 * 3600 + 1800);
    const bucket_case cases[] = {
        // On the epoch's grid, before 1970 too.
        {at(-5), hours(1), at(0), at(-3600), at(0)},
        {at(10 * 3600 + 3599, 999'999'999), hours(1), at(0), at(10 * 3600), at(11 * 3600)},
        {at(11 * 3600), hours(1), at(0), at(11 * 3600), at(12 * 3600)},
        // WITH_START 09:30: rows at 10:00 and 11:00 fall into 09:30 and 10:30.
        {at(10 * 3600), hours(1), nine_thirty, nine_thirty, at(10 * 3600 + 1800)},
        {at(11 * 3600), hours(1), nine_thirty, at(10 * 3600 + 1800), at(11 * 3600 + 1800)},
        // Seven days from the epoch: Thursdays.
        {at(8 * 86400 + 5), {0, 0, 7, 0, 0}, at(0), at(7 * 86400), at(14 * 86400)},
    };
    for (const bucket_case & c : cases) {
        yvo::query::group_clause clause = clause_of(0, c.duration);
        clause.start = c.start;
        yvo::query::time_bucket bucket;
        upgrade_group_by_duration(c.t, bucket, clause);
        EXPECT_EQ(bucket.start, c.bucket) << c.t.tv_sec;
        EXPECT_EQ(bucket.range.end, c.end) << c.t.tv_sec;
    }
}

TEST(group_keys, bucket_edge_rules)
{
    auto clause = clause_of(0, hours(1));
    yvo::query::time_bucket bucket;
    upgrade_group_by_duration(at(3600 + 10), bucket, clause);
    EXPECT_EQ(bucket.start, at(3600));
    // A null row time gives the null bucket; the next row computes afresh.
    upgrade_group_by_duration(yvo::timespec::null(), bucket, clause);
    EXPECT_TRUE(bucket.start.is_null());
    upgrade_group_by_duration(at(3600 + 20), bucket, clause);
    EXPECT_EQ(bucket.start, at(3600));

    // Without a duration nothing moves.
    yvo::query::time_bucket keyed;
    upgrade_group_by_duration(at(5), keyed, clause_of(1));
    EXPECT_TRUE(keyed.start.is_null());

    yvo::query::time_bucket mixed;
    try {
        upgrade_group_by_duration(at(5), mixed, clause_of(0, {0, 0, 1, 1, 0}));
        FAIL() << "a day and a second were accepted";
    } catch (const std::runtime_error & e) {
        EXPECT_STREQ(e.what(), "cannot handle a duration with both date and time");
    }
}

} // namespace YVO_FILE_ID
