#include "kernel/objects/partition_key.hpp"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::aggregation {
namespace YVO_FILE_ID {

std::vector<std::uint8_t> bytes_of(values_tuple key)
{
    return {key.data(), key.data() + key.length()};
}

TEST(partition_key, int64_and_string)
{
    timeseries_payload<std::int64_t> ints;
    ints.values.push_back(7);
    timeseries_payload<yvo::slice> texts;
    const std::string_view ab{"ab"};
    texts.values.push_back(yvo::slice{ab});
    memory_arena arena;
    values_tuple key;
    ASSERT_FALSE(set_from_columns(key, arena, partition_columns{&ints.values, &texts.values}, 0));
    EXPECT_EQ(bytes_of(key), (std::vector<std::uint8_t>{0x15, 0, 0, 0, 2, 2, 7, 0, 0,    0,   0,
                                                        0,    0, 0, 4, 2, 0, 0, 0, 0x61, 0x62}));
}

TEST(partition_key, no_columns_null_slices_and_doubles)
{
    memory_arena arena;
    values_tuple key;
    ASSERT_FALSE(set_from_columns(key, arena, partition_columns{}, 0));
    EXPECT_EQ(bytes_of(key), (std::vector<std::uint8_t>{5, 0, 0, 0, 0}));

    timeseries_payload<yvo::slice> texts;
    texts.values.push_back(yvo::slice{});
    ASSERT_FALSE(set_from_columns(key, arena, partition_columns{&texts.values}, 0));
    EXPECT_EQ(bytes_of(key), (std::vector<std::uint8_t>{10, 0, 0, 0, 1, 4, 0, 0, 0, 0}));

    timeseries_payload<double> doubles;
    doubles.values = {-0.0, 0.0, std::nan(""), std::nan("")};
    values_tuple k[4];
    for (std::uint64_t r = 0; r < 4; ++r)
        ASSERT_FALSE(set_from_columns(k[r], arena, partition_columns{&doubles.values}, r));
    EXPECT_FALSE(k[0] == k[1]);
    EXPECT_TRUE(k[2] == k[3]);
    EXPECT_EQ(values_tuple_hasher{}(k[2]), values_tuple_hasher{}(k[3]));
}

TEST(partition_key, refusals_leave_key_and_arena_unchanged)
{
    timeseries_payload<std::int64_t> ints;
    ints.values.push_back(1);
    memory_arena arena;
    values_tuple key;
    const partition_columns many(254, &ints.values);
    EXPECT_FALSE(set_from_columns(key, arena, many, 0));
    const values_tuple kept = key;
    const auto cursor = arena.cursor();
    const partition_columns too_many(255, &ints.values);
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    EXPECT_EQ(set_from_columns(key, arena, too_many, 0), invalid);
    EXPECT_EQ(set_from_columns(key, arena, partition_columns{&ints.values}, 1), invalid);
    EXPECT_EQ(set_from_columns(key, arena,
                               partition_columns{static_cast<const column_vector<double> *>(nullptr)}, 0),
              invalid);
    EXPECT_EQ(key.data(), kept.data());
    EXPECT_EQ(arena.cursor(), cursor);
}

TEST(partition_key, order_hash_and_sort)
{
    memory_arena arena;
    timeseries_payload<std::int64_t> ints;
    ints.values = {3, 1, 2, 1};
    timeseries_payload<yvo::slice> texts;
    const std::string long_text(251, 'x');
    texts.values.push_back(yvo::slice{std::string_view{long_text}});
    values_tuple long_key;
    ASSERT_FALSE(set_from_columns(long_key, arena, partition_columns{&texts.values}, 0));
    values_tuple short_key;
    ASSERT_FALSE(set_from_columns(short_key, arena, partition_columns{&ints.values}, 0));
    // The little-endian length comes first: 261 bytes (05 01 ...) sort before 14 (0e 00 ...).
    EXPECT_EQ(long_key.length(), 261u);
    EXPECT_EQ(short_key.length(), 14u);
    EXPECT_TRUE(long_key < short_key);
    EXPECT_FALSE(short_key < long_key);
    EXPECT_TRUE(values_tuple{} < short_key);
    EXPECT_FALSE(short_key < values_tuple{});
    EXPECT_FALSE(values_tuple{} < values_tuple{});
    EXPECT_EQ(values_tuple_hasher{}(values_tuple{}), static_cast<std::size_t>(XXH3_64bits(nullptr, 0)));

    for (const std::size_t n : {std::size_t{4}, std::size_t{3000}}) {
        key_vector keys;
        row_vector rows;
        timeseries_payload<std::int64_t> values;
        for (std::size_t i = 0; i < n; ++i)
            values.values.push_back(static_cast<std::int64_t>((i * 7919) % 1009));
        for (std::size_t i = 0; i < n; ++i) {
            values_tuple k;
            ASSERT_FALSE(set_from_columns(k, arena, partition_columns{&values.values}, i));
            keys.push_back(k);
            rows.push_back(i);
        }
        sort_keys_with_rows(keys, rows);
        for (std::size_t i = 0; i < n; ++i) {
            values_tuple expected;
            ASSERT_FALSE(set_from_columns(expected, arena, partition_columns{&values.values}, rows[i]));
            EXPECT_TRUE(keys[i] == expected);
            if (i > 0) {
                EXPECT_FALSE(keys[i] < keys[i - 1]);
            }
        }
    }
}

// What sorted_row_keys stands for: every row's key made on its own, then
// sorted with its row number.
void plain_sorted_keys(key_vector & keys, row_vector & rows, memory_arena & arena,
                       const partition_columns & columns, std::uint64_t first, std::uint64_t count)
{
    keys.assign(count, values_tuple{});
    rows.resize(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        ASSERT_FALSE(set_from_columns(keys[k], arena, columns, first + k));
        rows[k] = k;
    }
    sort_keys_with_rows(keys, rows);
}

TEST(partition_key, sorted_row_keys_match_the_plain_sort)
{
    std::mt19937_64 rng{17};
    timeseries_payload<std::int64_t> ints;
    timeseries_payload<double> doubles;
    timeseries_payload<yvo::timespec> times;
    timeseries_payload<yvo::slice> texts;
    const std::string_view words[] = {"", "a", "ab", "b"};
    const double odd_doubles[] = {-0.0, 0.0, std::nan(""), -1.5, 1e300, 2.0};
    for (std::size_t i = 0; i < 3000; ++i) {
        // Runs of equal keys as well as keys that change every row.
        const bool run = i % 500 < 100;
        ints.values.push_back(run ? 4 : static_cast<std::int64_t>(rng() % 7) - 3);
        doubles.values.push_back(odd_doubles[run ? 0 : rng() % 6]);
        times.values.push_back(
            {static_cast<std::int64_t>(rng() % 3) - 1, static_cast<std::int64_t>(rng() % 2)});
        texts.values.push_back(yvo::slice{words[rng() % 4]});
    }
    struct row
    {
        const char * what;
        partition_columns columns;
    };
    const row cases[] = {
        {"int64", {&ints.values}},
        {"double, -0.0 apart from 0.0 and NaN as one", {&doubles.values}},
        {"timestamp", {&times.values}},
        {"int64 and double", {&ints.values, &doubles.values}},
        {"double and int64", {&doubles.values, &ints.values}},
        {"three columns, of more than two words", {&ints.values, &doubles.values, &ints.values}},
        {"int64 and string", {&ints.values, &texts.values}},
    };
    for (const auto & r : cases)
        for (const auto & [first, count] :
             {std::pair<std::uint64_t, std::uint64_t>{0, 3000}, {1234, 1000}, {7, 1}, {9, 0}}) {
            memory_arena arena;
            key_vector fast, plain;
            row_vector fast_rows, plain_rows;
            ASSERT_FALSE(sorted_row_keys(fast, fast_rows, arena, r.columns, first, count)) << r.what;
            plain_sorted_keys(plain, plain_rows, arena, r.columns, first, count);
            ASSERT_EQ(fast.size(), plain.size()) << r.what;
            EXPECT_EQ(fast_rows, plain_rows) << r.what << " from " << first;
            for (std::size_t i = 0; i < fast.size(); ++i)
                ASSERT_EQ(bytes_of(fast[i]), bytes_of(plain[i])) << r.what << " at " << i;
        }

    // The plain path's refusals: a short column, a null column.
    memory_arena arena;
    key_vector keys;
    row_vector rows;
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    EXPECT_EQ(sorted_row_keys(keys, rows, arena, {&ints.values}, 2999, 2), invalid);
    EXPECT_EQ(sorted_row_keys(keys, rows, arena, {static_cast<const column_vector<double> *>(nullptr)}, 0, 1),
              invalid);
}

} // namespace YVO_FILE_ID
} // namespace yvo::aggregation
