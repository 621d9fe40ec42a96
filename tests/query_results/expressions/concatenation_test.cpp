#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

std::string joined(const evaluator_value & l, const evaluator_value & r)
{
    return std::get<std::string>(concatenate(l, r));
}
std::vector<std::string> rows(const evaluator_value & l, const evaluator_value & r)
{
    return std::get<std::vector<std::string>>(concatenate(l, r));
}

TEST(concatenation, numbers_in_decimal_and_texts_as_they_are)
{
    EXPECT_EQ(joined(std::int64_t{12}, std::int64_t{34}), "1234");
    EXPECT_EQ(joined(std::int64_t{0}, std::int64_t{0}), "00");
    EXPECT_EQ(joined(std::int64_t{-1}, std::int64_t{-1}), "-1-1");
    EXPECT_EQ(joined(std::string{"ab"}, std::int64_t{7}), "ab7");
    // The empty string is the string NULL, and a NULL joins to NULL, as the
    // nodes join (it joined to the other text, so that NOT of a comparison
    // with it kept the row after a join).
    EXPECT_EQ(joined(std::string{"ab"}, std::string{}), "");
    EXPECT_EQ(joined(std::string{}, std::string{"ab"}), "");
    EXPECT_EQ(joined(std::string{}, std::int64_t{7}), "");
    EXPECT_EQ(joined(std::string{}, std::string{}), "");
    EXPECT_EQ(joined(std::string{"a\0b", 3}, std::string{"c"}), std::string("a\0bc", 4));
}

TEST(concatenation, runs_and_null_elements)
{
    // An int64 NULL element stays the string NULL.
    EXPECT_EQ(rows(std::vector<std::int64_t>{1, min64}, std::string{"x"}),
              (std::vector<std::string>{"1x", ""}));
    EXPECT_EQ(rows(std::string{"id-"}, std::vector<std::int64_t>{1, 2}),
              (std::vector<std::string>{"id-1", "id-2"}));
    const std::vector<std::string> strings{"a", "b"};
    const std::vector<std::int64_t> ints{1, 2, 3};
    EXPECT_EQ(rows(std::span<const std::string>{strings}, std::span<const std::int64_t>{ints}),
              (std::vector<std::string>{"a1", "b2"}));
    EXPECT_THROW(concatenate(std::span<const std::int64_t>{ints}, std::span<const std::string>{strings}),
                 std::length_error);
    const std::uint8_t bytes[] = {0x61, 0x00, 0x62};
    const std::vector<blob_value> blobs{std::make_shared<const yvo::buffer>(slice{bytes, 3}), nullptr};
    EXPECT_EQ(rows(std::span<const blob_value>{blobs}, std::string{"c"}),
              (std::vector<std::string>{std::string("a\0bc", 4), "c"}));
    // A blob without bytes is a value; a symbol's empty text is NULL.
    const std::vector<slice> symbols{slice{}, slice{bytes, 1}};
    EXPECT_EQ(rows(std::span<const slice>{symbols}, std::string{"x"}), (std::vector<std::string>{"", "ax"}));
    const std::vector<std::string> texts{"", "b"};
    EXPECT_EQ(rows(std::string{"x"}, std::span<const std::string>{texts}),
              (std::vector<std::string>{"", "xb"}));
    EXPECT_TRUE(rows(std::span<const std::string>{}, std::string{"x"}).empty());
}

TEST(concatenation, refuses_null_and_non_text_kinds)
{
    EXPECT_THROW(concatenate(std::string{"a"}, null_value{}), std::invalid_argument);
    EXPECT_THROW(concatenate(null_value{}, std::string{"a"}), std::invalid_argument);
    EXPECT_THROW(concatenate(std::string{"a"}, 1.5), std::invalid_argument);
    EXPECT_THROW(concatenate(std::string{"a"}, true), std::invalid_argument);
    EXPECT_THROW(concatenate(std::vector<double>{1.0}, std::string{"a"}), std::invalid_argument);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
