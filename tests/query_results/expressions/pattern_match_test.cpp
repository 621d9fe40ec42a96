#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::bits_of;

regex compiled(bool case_sensitive, std::string pattern)
{
    regex r{case_sensitive, std::move(pattern)};
    EXPECT_FALSE(r.compile());
    return r;
}

TEST(pattern_match, whole_texts_match_and_case_lives_in_the_pattern)
{
    const regex sensitive = compiled(true, "a.*");
    const regex insensitive = compiled(false, "a.*");
    const std::vector<std::string> texts{"abc", "xabc", "ABC"};
    const std::string abc{"abc"}, xabc{"xabc"}, upper{"ABC"};
    const std::vector<slice> symbols{testing::slice_of(abc), testing::slice_of(xabc),
                                     testing::slice_of(upper)};
    EXPECT_EQ(bits_of(pattern_match(operation::match, std::span<const slice>{symbols},
                                    regex_reference{&sensitive})),
              (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(bits_of(pattern_match(operation::no_match, texts, regex_reference{&sensitive})),
              (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(bits_of(pattern_match(operation::insensitive_match, std::span<const std::string>{texts},
                                    regex_reference{&insensitive})),
              (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(
        std::get<bool>(pattern_match(operation::match, std::string{"abc"}, regex_reference{&sensitive})));
    EXPECT_FALSE(
        std::get<bool>(pattern_match(operation::no_match, std::string{"abc"}, regex_reference{&sensitive})));
}

TEST(pattern_match, empty_texts_and_empty_patterns)
{
    const regex empty_pattern = compiled(true, "");
    const regex anything = compiled(true, ".*");
    const std::vector<blob_value> blobs{testing::make_blob("x"), testing::empty_blob(), nullptr};
    EXPECT_EQ(bits_of(pattern_match(operation::match, std::span<const blob_value>{blobs},
                                    regex_reference{&empty_pattern})),
              (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(bits_of(pattern_match(operation::no_match, std::span<const blob_value>{blobs},
                                    regex_reference{&anything})),
              (std::vector<int>{0, 0, 0}));
    // An empty string or symbol is NULL: its match is unknown in either form.
    const std::vector<std::string> texts{"x", ""};
    EXPECT_EQ(bits_of(pattern_match(operation::match, texts, regex_reference{&anything})),
              (std::vector<int>{1, 0}));
    EXPECT_EQ(bits_of(pattern_match(operation::no_match, texts, regex_reference{&empty_pattern})),
              (std::vector<int>{1, 0}));
    std::vector<std::string> seventy(70, "a");
    const auto result = pattern_match(operation::match, seventy, regex_reference{&anything});
    EXPECT_EQ(std::get<column_condition_type>(result).rows.bits.num_blocks(), 2u);
    EXPECT_EQ(std::get<column_condition_type>(result).rows.bits.count(), 70u);
}

TEST(pattern_match, a_pathological_pattern_fails_instead_of_hanging)
{
    const regex hostile = compiled(true, "(a*)*(b*)*c");
    const std::string text(40, 'a');
    EXPECT_THROW(pattern_match(operation::match, text, regex_reference{&hostile}), std::runtime_error);
    testing::two_columns tree{match{}, text, regex_reference{&hostile}};
    const auto value = tree.value();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), make_error_code(error::invalid_query_expression));
}

TEST(pattern_match, only_texts_against_a_regex)
{
    const regex r = compiled(true, "a");
    EXPECT_THROW(pattern_match(operation::match, std::string{"a"}, std::string{"a"}), std::invalid_argument);
    EXPECT_THROW(pattern_match(operation::match, null_value{}, regex_reference{&r}), std::invalid_argument);
    EXPECT_THROW(pattern_match(operation::match, std::vector<std::int64_t>{1}, regex_reference{&r}),
                 std::invalid_argument);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
