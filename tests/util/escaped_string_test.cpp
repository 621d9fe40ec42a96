#include "util/escaped_string.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

std::string escaped(std::string_view text)
{
    return fmt::format("{}", yvo::util::escaped_string{text});
}

TEST(escaped_string, escapes_of_characters)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text / 123", "plain text / 123"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string_view{"\0\x01\x1f", 3}, "\\u0000\\u0001\\u001f"},
        {"\x7f", "\\u007f"},
        {"caf\xc3\xa9", "caf\\u00e9"},
        {"\xe2\x82\xac", "\\u20ac"},
        {"\xef\xbf\xbf", "\\uffff"},
        {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"},
        {"\xf4\x8f\xbf\xbf", "\\udbff\\udfff"},
    };
    for (const auto & [text, expected] : cases)
        EXPECT_EQ(escaped(text), expected) << expected;
}

TEST(escaped_string, invalid_utf8_is_dropped_up_to_the_rejecting_byte)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\x80z", "az"},     // lone continuation byte
        {"a\xc0\xafz", "az"}, // C0 never starts a sequence; AF alone neither
        {"a\xe2(z", "az"},    // the byte that breaks the sequence goes with it
        {"a\xe2\x82(z", "az"},
        {"a\xed\xa0\x80z", "az"},     // a surrogate encoded in UTF-8
        {"a\xe0\x80\xafz", "az"},     // overlong form
        {"a\xf4\x90\x80\x80z", "az"}, // above U+10FFFF
        {"a\xf8z", "az"},
        {"ab\xe2\x82", "ab"}, // unfinished at the end
        {"ab\xf0", "ab"},
    };
    for (const auto & [text, expected] : cases)
        EXPECT_EQ(escaped(text), expected) << expected;
}

TEST(escaped_string, output_is_plain_ascii)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    for (const char c : escaped(all))
        EXPECT_LT(static_cast<unsigned char>(c), 127u);
}

} // namespace YVO_FILE_ID
