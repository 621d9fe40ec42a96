#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::bits_of;
using testing::make_blob;
using testing::state_of;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool member(const evaluator_value & l, const evaluator_value & r)
{
    return std::get<bool>(membership(l, r));
}

TEST(membership_single, numbers_across_kinds)
{
    const std::vector<std::int64_t> ints{1, 3, 5};
    const std::vector<double> doubles{1.0, 3.0};
    EXPECT_TRUE(member(std::int64_t{3}, ints));
    EXPECT_FALSE(member(std::int64_t{4}, ints));
    EXPECT_FALSE(member(min64, std::vector<std::int64_t>{min64, 3}));
    EXPECT_TRUE(member(std::int64_t{3}, doubles));
    EXPECT_TRUE(member(3.0, std::vector<std::int64_t>{1, 3}));
    EXPECT_FALSE(member(3.5, std::vector<std::int64_t>{3, 4}));
    EXPECT_FALSE(member(nan, std::vector<double>{1.0}));
    EXPECT_TRUE(member(true, std::vector<std::int64_t>{0, 1}));
    EXPECT_FALSE(member(false, std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(member(true, std::vector<double>{1.0}));
    // Beyond the int64 range a double is no member, even where the cast would wrap.
    EXPECT_FALSE(member(1e19, std::vector<std::int64_t>{min64 + 1, -8446744073709551616}));
    EXPECT_FALSE(member(-9223372036854775808.0, std::vector<std::int64_t>{min64}));
    EXPECT_EQ(state_of(membership(std::int64_t{3}, std::vector<std::int64_t>{})), selection_state::no_rows);
    EXPECT_EQ(state_of(membership(std::int64_t{5}, std::span<const timespec>{})), selection_state::no_rows);
    EXPECT_EQ(state_of(membership(std::int64_t{5}, std::vector<timespec>{{1, 0}})), selection_state::no_rows);
    EXPECT_THROW(membership(std::int64_t{5}, std::int64_t{5}), std::invalid_argument);
    EXPECT_THROW(membership(std::int64_t{5}, null_value{}), std::invalid_argument);
}

// An int64 meets a double as its nearest double, as `=` has it: IN keeps the
// rows of the ORed equalities.
TEST(membership_single, int64_meets_a_double_as_its_nearest_double)
{
    constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    constexpr double two_63 = 9223372036854775808.0;
    EXPECT_TRUE(member(two_63, std::vector<std::int64_t>{-20, max64}));
    EXPECT_TRUE(member(std::int64_t{max64}, std::vector<double>{-20.0, two_63}));
    EXPECT_TRUE(member(9007199254740992.0, std::vector<std::int64_t>{9007199254740993}));
    EXPECT_TRUE(member(-two_63, std::vector<std::int64_t>{min64, min64 + 1}));
    EXPECT_FALSE(member(two_63, std::vector<std::int64_t>{max64 - 1024}));
    EXPECT_EQ(bits_of(membership(std::vector<double>{two_63, -two_63, 9007199254740994.0, nan},
                                 std::vector<std::int64_t>{min64, 9007199254740993, max64})),
              (std::vector<int>{1, 0, 0, 0}));
}

TEST(membership_single, null_strings_and_timestamps)
{
    EXPECT_EQ(state_of(membership(null_value{}, std::vector<std::int64_t>{})), selection_state::no_rows);
    EXPECT_FALSE(member(null_value{}, std::vector<std::int64_t>{1}));
    EXPECT_TRUE(member(std::string{"abc"}, std::vector<std::string>{"abc", "d"}));
    EXPECT_FALSE(member(std::string{""}, std::vector<std::string>{""}));
    EXPECT_EQ(state_of(membership(std::string{"x"}, std::vector<std::string>{})), selection_state::no_rows);
    EXPECT_FALSE(member(timespec{1, 1}, std::vector<timespec>{{1, 0}, {1, 2}}));
    EXPECT_TRUE(member(timespec{1, 2}, std::vector<timespec>{{1, 0}, {1, 2}}));
    const std::vector<blob_value> blobs{make_blob("a"), nullptr};
    EXPECT_TRUE(member(std::string{"a"}, std::span<const blob_value>{blobs}));
    EXPECT_FALSE(member(std::string{""}, std::span<const blob_value>{blobs}));
    EXPECT_EQ(state_of(membership(column_condition_type::whole(selection_state::all_rows),
                                  std::vector<std::int64_t>{1})),
              selection_state::no_rows);
}

TEST(membership_runs, one_bit_per_left_element)
{
    const std::vector<std::int64_t> column{1, min64, 3};
    EXPECT_EQ(bits_of(membership(std::span<const std::int64_t>{column}, std::vector<std::int64_t>{3, 4})),
              (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(state_of(membership(std::span<const std::int64_t>{column}, std::vector<std::int64_t>{})),
              selection_state::no_rows);
    EXPECT_TRUE(bits_of(membership(std::span<const std::int64_t>{}, std::vector<std::int64_t>{1})).empty());
    EXPECT_EQ(state_of(membership(std::span<const timespec>{}, std::span<const double>{})),
              selection_state::no_rows);
    const std::vector<std::string> strings{"", "b", "a"};
    EXPECT_EQ(bits_of(membership(strings, std::vector<std::string>{"a", ""})), (std::vector<int>{0, 0, 1}));
}

TEST(membership_runs, unsorted_right_runs_are_searched_through_a_sorted_copy)
{
    const std::vector<std::int64_t> right{9, 3, 7, 1};
    EXPECT_EQ(bits_of(membership(std::vector<std::int64_t>{1, 2, 7, 9}, right)),
              (std::vector<int>{1, 0, 1, 1}));
    const std::vector<double> doubles{nan, 2.0, 1.0};
    EXPECT_EQ(bits_of(membership(std::vector<double>{1.0, 2.0, nan}, doubles)), (std::vector<int>{1, 1, 0}));
    const std::vector<std::string> ascending{"", "a", "m"};
    EXPECT_EQ(bits_of(membership(std::vector<std::string>{"m", "", "b", "a"},
                                 std::span<const std::string>{ascending})),
              (std::vector<int>{1, 0, 0, 1}));
    const std::vector<std::string> names{"z", "a", "m"};
    EXPECT_EQ(bits_of(membership(std::vector<std::string>{"m", "b"}, std::span<const std::string>{names})),
              (std::vector<int>{1, 0}));
}

TEST(membership_runs, blobs_compare_contents)
{
    const std::vector<blob_value> left{make_blob("a"), make_blob("b"), testing::empty_blob()};
    const std::vector<blob_value> right{make_blob("b"), testing::empty_blob()};
    EXPECT_EQ(bits_of(membership(std::span<const blob_value>{left}, std::span<const blob_value>{right})),
              (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(bits_of(membership(std::span<const blob_value>{left}, std::vector<std::string>{"a", ""})),
              (std::vector<int>{1, 0, 0}));
    const std::string a{"a"};
    const std::vector<slice> symbols{testing::slice_of(a), slice{}};
    EXPECT_EQ(bits_of(membership(std::span<const slice>{symbols}, std::span<const slice>{symbols})),
              (std::vector<int>{1, 0}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
