#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::bits_of;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<int> bits(const column_condition_type & c)
{
    return bits_of(evaluator_value{c});
}

TEST(raw_timeseries_bitmap, copies_are_deep_and_moves_leave_nothing)
{
    auto original = raw_timeseries_bitmap::from_rows(70, [](std::size_t i) { return i % 3 == 0; });
    raw_timeseries_bitmap copy{original};
    copy.bits.reset(0);
    EXPECT_TRUE(original.bits.test(0));
    raw_timeseries_bitmap moved{std::move(original)};
    EXPECT_EQ(original.size(), 0u);
    EXPECT_EQ(original.bits.num_blocks(), 0u);
    EXPECT_EQ(moved.size(), 70u);
    EXPECT_EQ(moved.bits.num_blocks(), 2u);
    EXPECT_TRUE(raw_timeseries_bitmap::from_rows(0, [](std::size_t) { return true; }).bits.empty());
}

TEST(to_column_condition_type, single_values_select_all_or_no_rows)
{
    const std::string empty;
    const evaluator_value none[] = {
        null_value{},     false,         std::int64_t{0},         min64, 0.0, -0.0, nan, timespec{0, 0},
        timespec::null(), std::string{}, string_reference{&empty}};
    for (const auto & v : none)
        EXPECT_EQ(to_column_condition_type(v).state, selection_state::no_rows) << v.index();
    const evaluator_value all[] = {true,           std::int64_t{-1}, inf,
                                   timespec{0, 1}, std::string{" "}, timespec{min64, 0}};
    for (const auto & v : all)
        EXPECT_EQ(to_column_condition_type(v).state, selection_state::all_rows) << v.index();
    const regex r;
    const find_request f;
    EXPECT_EQ(to_column_condition_type(regex_reference{&r}).state, selection_state::undetermined);
    EXPECT_EQ(to_column_condition_type(find_reference{&f}).state, selection_state::undetermined);
}

TEST(to_column_condition_type, runs_select_their_true_elements)
{
    EXPECT_EQ(bits(to_column_condition_type(std::vector<std::int64_t>{0, 5, min64, -3})),
              (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(bits(to_column_condition_type(std::vector<double>{0.0, -0.0, nan, 2.5})),
              (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(bits(to_column_condition_type(std::vector<timespec>{{0, 0}, {0, 7}, timespec::null(), {5, 0}})),
              (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(bits(to_column_condition_type(std::vector<std::string>{"", "a"})), (std::vector<int>{0, 1}));
    const auto empty = to_column_condition_type(std::vector<std::int64_t>{});
    EXPECT_EQ(empty.state, selection_state::per_row);
    EXPECT_EQ(empty.rows.size(), 0u);
    std::array<bool, 65> flags{};
    flags[64] = true;
    const auto unwrapped = unwrap(flags);
    std::vector<std::uint64_t> words;
    boost::to_block_range(unwrapped.rows.bits, std::back_inserter(words));
    EXPECT_EQ(words, (std::vector<std::uint64_t>{0, 1}));
}

TEST(invert, flips_bits_and_keeps_the_tail_clear)
{
    auto seventy = column_condition_type::per_rows(
        raw_timeseries_bitmap::from_rows(70, [](std::size_t i) { return i < 2; }));
    const auto inverted = invert(std::move(seventy));
    EXPECT_EQ(inverted.rows.bits.count(), 68u);
    std::vector<std::uint64_t> words;
    boost::to_block_range(inverted.rows.bits, std::back_inserter(words));
    EXPECT_EQ(words[1], 0x3Fu);
    EXPECT_EQ(invert(column_condition_type::whole(selection_state::undetermined)).state,
              selection_state::undetermined);
    EXPECT_EQ(invert(column_condition_type::whole(selection_state::all_rows)).state,
              selection_state::no_rows);
}

TEST(is_null, scalars_and_runs)
{
    EXPECT_TRUE(std::get<bool>(is_null_of(null_value{})));
    EXPECT_FALSE(std::get<bool>(is_null_of(std::int64_t{5})));
    EXPECT_TRUE(std::get<bool>(is_null_of(min64)));
    EXPECT_TRUE(std::get<bool>(is_null_of(nan)));
    EXPECT_TRUE(std::get<bool>(is_null_of(std::string{})));
    EXPECT_FALSE(std::get<bool>(is_null_of(std::string{" "})));
    EXPECT_FALSE(std::get<bool>(is_null_of(timespec{min64, 0})));
    EXPECT_FALSE(std::get<bool>(is_null_of(std::span<const bool>{})));
    const std::vector<std::int64_t> column{1, min64, 3};
    const auto result = is_null_of(std::span<const std::int64_t>{column});
    std::vector<std::uint64_t> words;
    boost::to_block_range(std::get<column_condition_type>(result).rows.bits, std::back_inserter(words));
    EXPECT_EQ(words, std::vector<std::uint64_t>{0x2});
    std::vector<double> doubles(70, 1.0);
    doubles[0] = doubles[69] = nan;
    EXPECT_EQ(std::get<column_condition_type>(is_null_of(doubles)).rows.bits.count(), 2u);
    const std::string text{"x"};
    const std::vector<slice> symbols{slice{text.data(), std::size_t{0}}, testing::slice_of(text)};
    EXPECT_EQ(bits_of(is_null_of(std::span<const slice>{symbols})), (std::vector<int>{1, 0}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
