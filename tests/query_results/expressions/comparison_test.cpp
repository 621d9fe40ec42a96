#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::bits_of;
using testing::make_blob;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

bool scalar(operation op, const evaluator_value & l, const evaluator_value & r)
{
    return std::get<bool>(compare(op, l, r));
}

TEST(comparison_null, null_equals_only_null_and_selects_no_row)
{
    EXPECT_TRUE(scalar(operation::equal, null_value{}, null_value{}));
    EXPECT_FALSE(scalar(operation::not_equal, null_value{}, null_value{}));
    EXPECT_FALSE(scalar(operation::less, null_value{}, null_value{}));
    EXPECT_FALSE(scalar(operation::greater_equal, null_value{}, null_value{}));
    const std::vector<std::int64_t> column{1, 2, 3, 4, 5};
    for (std::size_t op = 0; op < 6; ++op) {
        const auto bits =
            bits_of(compare(static_cast<operation>(op), null_value{}, std::span<const std::int64_t>{column}));
        EXPECT_EQ(bits, std::vector<int>(5, 0));
    }
    EXPECT_FALSE(
        scalar(operation::equal, column_condition_type::whole(selection_state::all_rows), null_value{}));
    const std::array<bool, 2> flags{true, false};
    EXPECT_FALSE(scalar(operation::less, std::span<const bool>{flags}, null_value{}));
    EXPECT_FALSE(scalar(operation::equal, null_value{}, std::span<const bool>{flags}));
}

TEST(comparison_numbers, doubles_compare_exactly)
{
    struct row
    {
        double a, b;
        bool equal;
    };
    // As a node compares them: the next double is another value, and the
    // smallest subnormal is not 0.
    const row rows[] = {
        {1.0, 1.0, true},
        {1.0, 1.0000000000000002, false},
        {1.0, 1.0000000000000004, false},
        {0.1 + 0.2, 0.3, false},
        {0.0, -0.0, true},
        {0.0, 5e-324, false},
        {0.0, -1e-300, false},
        {5.0, -5.0, false},
        {inf, inf, true},
        {inf, -inf, false},
        {1e308, inf, false},
        {1e-310, -1e-310, false},
        {1e-310, 2e-310, false},
        {1e-310, 1e-310, true},
    };
    for (const row & r : rows) {
        EXPECT_EQ(scalar(operation::equal, r.a, r.b), r.equal) << r.a << " " << r.b;
        EXPECT_EQ(scalar(operation::not_equal, r.a, r.b), !r.equal) << r.a << " " << r.b;
    }
    EXPECT_FALSE(scalar(operation::equal, nan, nan));
    EXPECT_FALSE(scalar(operation::not_equal, nan, nan));
    EXPECT_FALSE(scalar(operation::not_equal, nan, 1.0));
    EXPECT_TRUE(scalar(operation::greater, 0.30000000000000004, 0.3));
    const std::vector<double> list{1.0000000000000002, 1.0, 5e-324};
    EXPECT_EQ(bits_of(compare(operation::less_equal, list, 1.0)), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(bits_of(compare(operation::equal, list, 1.0)), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(bits_of(compare(operation::equal, list, 0.0)), (std::vector<int>{0, 0, 0}));
}

TEST(comparison_numbers, int64_against_double_is_exact_and_null_is_never_compared)
{
    EXPECT_TRUE(scalar(operation::equal, std::int64_t{9007199254740993}, 9007199254740992.0));
    EXPECT_FALSE(scalar(operation::equal, 1.0000000000000002, std::int64_t{1}));
    EXPECT_TRUE(scalar(operation::equal, true, std::int64_t{1}));
    EXPECT_FALSE(scalar(operation::equal, true, std::int64_t{2}));
    EXPECT_TRUE(scalar(operation::greater, false, std::int64_t{-1}));
    EXPECT_TRUE(scalar(operation::equal, true, 1.0));
    EXPECT_FALSE(scalar(operation::less, false, nan));
    for (std::size_t op = 0; op < 6; ++op) {
        EXPECT_FALSE(scalar(static_cast<operation>(op), std::int64_t{5}, min64));
        EXPECT_FALSE(scalar(static_cast<operation>(op), min64, 1.0));
    }
    const std::vector<std::int64_t> column{5, min64, 6};
    EXPECT_EQ(bits_of(compare(operation::not_equal, std::int64_t{5}, std::span<const std::int64_t>{column})),
              (std::vector<int>{0, 0, 1}));
    const std::vector<double> doubles{nan, 3.5, 2.0};
    EXPECT_EQ(bits_of(compare(operation::less, std::int64_t{3}, std::span<const double>{doubles})),
              (std::vector<int>{0, 1, 0}));
    const std::vector<std::int64_t> ints{0, 1, 2};
    EXPECT_EQ(bits_of(compare(operation::equal, ints, true)), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(bits_of(compare(operation::greater, ints, false)), (std::vector<int>{0, 1, 1}));
}

TEST(comparison_numbers, runs_pair_elements_and_a_short_right_run_fails)
{
    const std::vector<std::int64_t> left{1, 2};
    const std::vector<double> right{1.0, nan, 7.0};
    EXPECT_EQ(bits_of(compare(operation::equal, left, std::span<const double>{right})),
              (std::vector<int>{1, 0}));
    const std::vector<std::int64_t> longer{1, 2, 3};
    EXPECT_THROW(compare(operation::equal, longer, left), std::length_error);

    std::vector<std::int64_t> rows(130, 7);
    const auto result = compare(operation::equal, std::span<const std::int64_t>{rows}, std::int64_t{7});
    const auto & bits = std::get<column_condition_type>(result).rows.bits;
    ASSERT_EQ(bits.num_blocks(), 3u);
    std::vector<std::uint64_t> words;
    boost::to_block_range(bits, std::back_inserter(words));
    EXPECT_EQ(words[2], 0x3u); // rows 128 and 129; bits 130 .. 191 clear
    EXPECT_TRUE(bits_of(compare(operation::equal, true, std::vector<double>{})).empty());
}

TEST(comparison_timestamps, null_timestamps_never_compare)
{
    const timespec null_time = timespec::null();
    EXPECT_TRUE(scalar(operation::equal, timespec{10, 5}, timespec{10, 5}));
    EXPECT_TRUE(scalar(operation::not_equal, timespec{10, 5}, timespec{10, 6}));
    EXPECT_FALSE(scalar(operation::equal, null_time, null_time));
    EXPECT_FALSE(scalar(operation::not_equal, null_time, null_time));
    EXPECT_TRUE(scalar(operation::less, timespec{min64, 5}, timespec{min64 + 1, 0}));
    EXPECT_TRUE(scalar(operation::equal, timespec{min64, 0}, timespec{min64, 0}));
    const std::vector<timespec> list{{10, 5}, null_time, {10, 6}};
    EXPECT_EQ(bits_of(compare(operation::greater_equal, list, timespec{10, 5})), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(bits_of(compare(operation::not_equal, list, timespec{10, 5})), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(bits_of(compare(operation::less, std::vector<timespec>{{1, 1000000000}}, timespec{2, 0})),
              std::vector<int>{1});
}

TEST(comparison_text, empty_strings_are_null_except_against_blobs)
{
    const std::string empty;
    EXPECT_FALSE(scalar(operation::equal, std::string{}, std::string{}));
    EXPECT_FALSE(scalar(operation::not_equal, std::string{}, std::string{"a"}));
    EXPECT_TRUE(
        scalar(operation::equal, std::string{"a"}, string_reference{&testing::sample_values().strings[0]}));
    EXPECT_TRUE(scalar(operation::less, std::string{"abc"}, std::string{"abd"}));
    EXPECT_TRUE(scalar(operation::less, std::string{"ab"}, std::string{"abc"}));
    EXPECT_TRUE(scalar(operation::less, std::string{"B"}, std::string{"a"}));
    EXPECT_FALSE(scalar(operation::less, std::string{""}, std::string{"a"}));
    EXPECT_TRUE(bits_of(compare(operation::equal, std::string{"a"}, std::vector<std::string>{})).empty());

    const std::vector<blob_value> blobs{make_blob("x"), testing::empty_blob()};
    const std::span<const blob_value> column{blobs};
    EXPECT_EQ(bits_of(compare(operation::less, empty, column)), (std::vector<int>{1, 0}));
    EXPECT_EQ(bits_of(compare(operation::less_equal, empty, column)), (std::vector<int>{1, 1}));
    EXPECT_EQ(bits_of(compare(operation::greater, empty, column)), (std::vector<int>{0, 0}));
    EXPECT_EQ(bits_of(compare(operation::greater_equal, empty, column)), (std::vector<int>{0, 1}));
    // An empty blob against '' is selected by =, <= and >= only.
    const std::vector<blob_value> one_empty{testing::empty_blob()};
    const std::span<const blob_value> empty_column{one_empty};
    const std::vector<int> expected[] = {{1}, {0}, {0}, {1}, {0}, {1}};
    for (std::size_t op = 0; op < 6; ++op)
        EXPECT_EQ(bits_of(compare(static_cast<operation>(op), empty_column, empty)), expected[op]) << op;
    // A blob without any buffer reads as empty.
    const std::vector<blob_value> absent{nullptr};
    EXPECT_EQ(bits_of(compare(operation::greater, std::string{"abc"}, std::span<const blob_value>{absent})),
              std::vector<int>{1});
}

TEST(comparison_text, symbols_without_bytes_are_never_selected)
{
    const std::string ab{"ab"}, abd{"abd"};
    const std::uint8_t byte = 'a';
    const std::vector<slice> symbols{testing::slice_of(ab), slice{}, testing::slice_of(abd),
                                     slice{&byte, nullptr}};
    const std::span<const slice> column{symbols};
    // A slice with one end unset holds no bytes, like the null symbol.
    EXPECT_EQ(bits_of(compare(operation::less, column, std::string{"abc"})), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(bits_of(compare(operation::greater_equal, column, std::string{"abc"})),
              (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(bits_of(compare(operation::not_equal, column, std::string{"abc"})),
              (std::vector<int>{1, 0, 1, 0}));
    const std::vector<std::string> strings{"b", "a"};
    const std::vector<std::string> other{"a", "b"};
    EXPECT_EQ(bits_of(compare(operation::greater, std::span<const std::string>{strings}, other)),
              (std::vector<int>{1, 0}));
}

TEST(comparison_references, regexes_and_find_requests)
{
    const regex sensitive{true, "x"};
    const regex insensitive{false, "x"};
    EXPECT_FALSE(scalar(operation::equal, regex_reference{&sensitive}, regex_reference{&insensitive}));
    EXPECT_TRUE(scalar(operation::less, regex_reference{&insensitive}, regex_reference{&sensitive}));
    find_request a;
    find_request b;
    b.recursive = !a.recursive;
    EXPECT_TRUE(scalar(operation::equal, find_reference{&a}, find_reference{&a}));
    EXPECT_FALSE(scalar(operation::equal, find_reference{&a}, find_reference{&b}));
    EXPECT_TRUE(scalar(operation::not_equal, find_reference{&a}, find_reference{&b}));
    EXPECT_THROW(compare(operation::less, find_reference{&a}, find_reference{&b}), std::invalid_argument);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
