#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::query::partition_columns;
using yvo::query::sort_partitions;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The partitions as lists of row ids, each list in the order sorting left it,
// the lists sorted so that the expectation does not depend on which
// partition comes first.
std::vector<std::vector<std::size_t>> partitions_of(const partition_columns & keys, std::size_t rows)
{
    std::vector<std::size_t> permutation(rows);
    std::iota(permutation.begin(), permutation.end(), std::size_t{0});
    std::vector<std::size_t> boundaries;
    sort_partitions(keys, permutation, 0, rows, 0, boundaries);
    std::vector<std::vector<std::size_t>> out;
    std::size_t start = 0;
    for (const auto b : boundaries) {
        out.emplace_back(permutation.begin() + static_cast<std::ptrdiff_t>(start),
                         permutation.begin() + static_cast<std::ptrdiff_t>(b));
        start = b;
    }
    EXPECT_EQ(start, rows);
    std::sort(out.begin(), out.end());
    return out;
}

using groups = std::vector<std::vector<std::size_t>>;

TEST(partition_sort, groups_each_key_kind)
{
    struct key_case
    {
        const char * label;
        column_ptr keys;
        groups expected;
    };
    const std::vector<key_case> cases = {
        {"no rows", ints({}), {}},
        {"one row", ints({3}), {{0}}},
        {"int64 NULLs apart", ints({5, null_int, 5, null_int}), {{0, 2}, {1}, {3}}},
        {"NaN apart", doubles({nan, nan}), {{0}, {1}}},
        {"signed zeros", doubles({0.0, -0.0}), {{0, 1}}},
        {"within epsilon", doubles({1.0, 1.0000000000000002}), {{0, 1}}},
        {"beyond epsilon", doubles({1.0, 1.0000000000000004}), {{0}, {1}}},
        {"runs compare with their first key",
         doubles({1.0, 1.0000000000000002, 1.0000000000000004}),
         {{0, 1}, {2}}},
        {"infinities", doubles({inf, inf, std::numeric_limits<double>::max()}), {{0, 1}, {2}}},
        {"empty strings together", strings({"", "ab", "", "abc"}), {{0, 2}, {1}, {3}}},
        {"timestamps by nanoseconds",
         stamped<yvo::timespec>(yvo_query_result_timestamp, {at(1), at(2), at(3), at(4)},
                                {{5, 1}, {5, 2}, {5, 1}, yvo::timespec::null()}),
         {{0, 2}, {1}, {3}}},
        {"NULL timestamps apart",
         stamped<yvo::timespec>(yvo_query_result_timestamp, {at(1), at(2)},
                                {yvo::timespec::null(), yvo::timespec::null()}),
         {{0}, {1}}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(partitions_of({c.keys}, c.keys->size()), c.expected) << c.label;
}

TEST(partition_sort, several_key_columns)
{
    const auto a = ints({1, 1, 2, 1});
    const auto b = ints({1, 2, 1, 1});
    EXPECT_EQ(partitions_of({a, b}, 4), (groups{{0, 3}, {1}, {2}}));

    // The partitions with a = 1 are adjacent.
    std::vector<std::size_t> permutation{0, 1, 2, 3};
    std::vector<std::size_t> boundaries;
    sort_partitions({a, b}, permutation, 0, 4, 0, boundaries);
    EXPECT_EQ(boundaries, (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(permutation, (std::vector<std::size_t>{0, 3, 1, 2}));

    const auto with_null = ints({null_int, 1, 1});
    EXPECT_EQ(partitions_of({with_null, ints({1, 1, 1})}, 3), (groups{{0}, {1, 2}}));
}

// Rows of equal keys keep their order, and the partitions are the same on
// both sides of 1 000 keys.
TEST(partition_sort, stable_and_the_same_for_many_keys)
{
    for (const std::size_t rows : {std::size_t{999}, std::size_t{5'000}}) {
        std::vector<std::int64_t> keys(rows);
        for (std::size_t i = 0; i < rows; ++i)
            keys[i] = static_cast<std::int64_t>((i * 7'919) % 13);
        const auto got = partitions_of({ints(keys)}, rows);
        ASSERT_EQ(got.size(), 13u);
        for (const auto & group : got) {
            EXPECT_TRUE(std::is_sorted(group.begin(), group.end()));
            for (const auto id : group)
                EXPECT_EQ(keys[id], keys[group.front()]);
        }
    }
}

TEST(partition_sort, refuses_missing_rows_and_arrays)
{
    std::vector<std::size_t> permutation{0, 1, 2};
    std::vector<std::size_t> boundaries;
    EXPECT_EQ(thrown_code([&] {
                  sort_partitions({ints({1, 2})}, permutation, 0, 3, 0, boundaries);
              }),
              yvo_e_invalid_query);
    auto arrays = yvo::query::make_result_column(yvo_query_result_array_double);
    std::get<storage<yvo::query::result_array<double>>>(arrays->storage)
        .push_back(at(1), std::make_shared<const std::vector<double>>());
    std::vector<std::size_t> one{0};
    EXPECT_EQ(thrown_code([&] { sort_partitions({arrays}, one, 0, 1, 0, boundaries); }), yvo_e_invalid_query);
}

} // namespace YVO_FILE_ID
